/*
 * Opens a zip archive from its end: it finds the end record, follows the zip64 records when a
 * field is full, and reads the central directory in one piece into an index of entries. Sizes and
 * offsets are checked against the file before memory is reserved or data read by them. Local
 * headers are left alone until an entry is opened, when the header is compared with the index and
 * a decompressor is started if needed. The resulting entry reader shares the open file, so it
 * keeps the descriptor open even after the Reader is gone.
 */
#include "project/archive/zip_reader.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>

#include "project/archive/le_bytes.h"
#include "project/archive/zip_decompressor.h"
#include "project/archive/zip_file.h"

namespace quarvel::zip {
namespace {

// A 32-bit field with this value says that the real one is in a zip64 structure.
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
// A central directory beyond this is refused before it is read.
constexpr uint64_t kMaxCentralDirectory = uint64_t{64} << 20;

IoError bad_zip(std::string text) { return invalid_data_error(std::move(text)); }

}  // namespace

// Checks the name part by part between slashes. "trs/../../evil" fails at its second part and
// "trs/" at the empty part after the slash, while "a..b" passes because only a whole part of dots
// is refused.
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  // The bytes are taken as unsigned, or UTF-8 bytes from 0x80 up could count as negative and be
  // refused as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader, IoError> Reader::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(last_error());
  return open(fd);
}

// Takes over `fd`: the File closes it on every return, errors included, so the caller must not
// close it as well.
Result<Reader, IoError> Reader::open(int fd) {
  Reader r;
  r.file_ = std::make_shared<File>(fd);
  auto size = r.file_->size();
  if (!size) return err(size.error());
  const uint64_t file_size = *size;
  if (file_size < kEndOfCentralBytes) return err(bad_zip("no end of central directory"));

  // The end record: the last signature whose comment reaches the end.
  const uint64_t tail_len = std::min<uint64_t>(file_size, kEndOfCentralBytes + 0xFFFF);
  std::vector<uint8_t> tail(static_cast<size_t>(tail_len));
  if (auto t = r.file_->read_exact_at(file_size - tail_len, tail); !t) return err(t.error());
  std::optional<size_t> at;
  // Searches backwards from the last place where a whole end record fits, so that the fixed fields
  // can be read at every `i`. In a 100-byte tail it starts at 78. The comment length must fit too,
  // which passes over most chance matches inside a comment.
  for (size_t i = tail.size() - kEndOfCentralBytes + 1; i-- > 0;) {
    if (le::get32(&tail[i]) == kEndOfCentralSig &&
        i + kEndOfCentralBytes + le::get16(&tail[i + 20]) <= tail.size()) {
      at = i;
      break;
    }
  }
  if (!at) return err(bad_zip("no end of central directory"));
  const uint8_t* e = &tail[*at];
  const uint64_t eocd_pos = file_size - tail_len + *at;
  uint64_t count = le::get16(e + 10);
  uint64_t cd_size = le::get32(e + 12);
  uint64_t cd_offset = le::get32(e + 16);
  uint64_t cd_limit = eocd_pos;  // the directory lies before this
  if (le::get16(e + 4) != 0 || le::get16(e + 6) != 0 || le::get16(e + 8) != count)
    return err(bad_zip("multi-disk archives are not supported"));
  // One full field is enough to need the zip64 record, and then all three values come from there.
  // The limit moves down as well, since the directory must end before that record.
  if (count == 0xFFFF || cd_size == kMax32 || cd_offset == kMax32) {
    if (eocd_pos < 20) return err(bad_zip("zip64 end locator missing"));
    uint8_t loc[20];
    if (auto t = r.file_->read_exact_at(eocd_pos - 20, loc); !t) return err(t.error());
    if (le::get32(loc) != kZip64LocatorSig) return err(bad_zip("zip64 end locator missing"));
    const uint64_t z64 = le::get64(loc + 8);
    // The locator starts 20 bytes before the end record, and the 56 bytes read must lie ahead of
    // it. The first comparison keeps the subtraction in the second from wrapping.
    if (z64 > eocd_pos - 20 || eocd_pos - 20 - z64 < 56) return err(bad_zip("zip64 end record out of bounds"));
    uint8_t rec[56];
    if (auto t = r.file_->read_exact_at(z64, rec); !t) return err(t.error());
    if (le::get32(rec) != kZip64EndSig) return err(bad_zip("zip64 end record missing"));
    if (le::get32(rec + 16) != 0 || le::get32(rec + 20) != 0 || le::get64(rec + 24) != le::get64(rec + 32))
      return err(bad_zip("multi-disk archives are not supported"));
    count = le::get64(rec + 32);
    cd_size = le::get64(rec + 40);
    cd_offset = le::get64(rec + 48);
    cd_limit = z64;
  }
  // Written with a subtraction because the sum of two 64-bit values from the file could wrap and
  // pass.
  if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return err(bad_zip("central directory out of bounds"));
  if (cd_size > kMaxCentralDirectory) return err(bad_zip("central directory too large"));
  // Bounds the reservation below: with at most 64 MiB of directory and 46 bytes a header, the
  // count can't exceed 1,458,888, which also fits the 32-bit indices.
  if (count > cd_size / kCentralHeaderBytes) return err(bad_zip("implausible entry count"));

  std::vector<uint8_t> cd(static_cast<size_t>(cd_size));
  if (auto t = r.file_->read_exact_at(cd_offset, cd); !t) return err(t.error());
  r.entries_.reserve(static_cast<size_t>(count));
  size_t p = 0;
  for (uint64_t k = 0; k < count; ++k) {
    if (cd.size() - p < kCentralHeaderBytes || le::get32(&cd[p]) != kCentralHeaderSig)
      return err(bad_zip("bad central directory entry"));
    const uint8_t* h = &cd[p];
    EntryInfo info;
    info.flags = le::get16(h + 8);
    info.method = le::get16(h + 10);
    info.crc = le::get32(h + 16);
    info.compressed_size = le::get32(h + 20);
    info.uncompressed_size = le::get32(h + 24);
    const size_t name_len = le::get16(h + 28), extra_len = le::get16(h + 30), comment_len = le::get16(h + 32);
    const uint16_t disk = le::get16(h + 34);
    info.local_header_offset = le::get32(h + 42);
    if (cd.size() - p - kCentralHeaderBytes < name_len + extra_len + comment_len)
      return err(bad_zip("bad central directory entry"));
    info.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderBytes), name_len);
    // zip64 extended information: only the fields whose 32-bit form is full.
    const uint8_t* x = h + kCentralHeaderBytes + name_len;
    const uint8_t* x_end = x + extra_len;
    while (x_end - x >= 4) {
      const uint16_t id = le::get16(x), len = le::get16(x + 2);
      if (x_end - x - 4 < len) return err(bad_zip("bad extra field"));
      if (id == kZip64ExtraId) {
        const uint8_t* f = x + 4;
        const uint8_t* f_end = f + len;
        // Values stand in a fixed order, and one is present only if its 32-bit form is full. With
        // both sizes full and an offset of 0, 16 bytes are consumed and the offset is kept.
        auto take = [&](uint64_t& v) -> bool {
          if (v != kMax32) return true;
          if (f_end - f < 8) return false;
          v = le::get64(f);
          f += 8;
          return true;
        };
        if (!take(info.uncompressed_size) || !take(info.compressed_size) || !take(info.local_header_offset))
          return err(bad_zip("bad zip64 extra field"));
      }
      x += 4 + len;
    }
    if (disk != 0 && disk != 0xFFFF) return err(bad_zip("multi-disk archives are not supported"));
    // Header, name and data must end before the directory. With the directory at 100, a header at
    // 20 and a 13-byte name, at most 37 bytes of data fit. The local extra field isn't known yet,
    // so open_entry checks again with it.
    if (info.local_header_offset > cd_offset ||
        cd_offset - info.local_header_offset < kLocalHeaderBytes + name_len ||
        info.compressed_size > cd_offset - info.local_header_offset - kLocalHeaderBytes - name_len)
      return err(bad_zip("entry out of bounds"));
    // Must come before the skip below, or the next round would read the same header again.
    p += kCentralHeaderBytes + name_len + extra_len + comment_len;
    // Names that could reach outside a folder are never looked at.
    if (!is_safe_entry_name(info.name)) continue;
    r.entries_.push_back(std::move(info));
  }
  // Sorting indices leaves the entries in directory order. Equal names end up side by side, so
  // comparing neighbours finds every duplicate.
  r.by_name_.resize(r.entries_.size());
  for (uint32_t i = 0; i < r.by_name_.size(); ++i) r.by_name_[i] = i;
  std::sort(r.by_name_.begin(), r.by_name_.end(),
            [&](uint32_t a, uint32_t b) { return r.entries_[a].name < r.entries_[b].name; });
  for (size_t i = 1; i < r.by_name_.size(); ++i)
    if (r.entries_[r.by_name_[i]].name == r.entries_[r.by_name_[i - 1]].name)
      return err(bad_zip("duplicate entry name " + r.entries_[r.by_name_[i]].name));
  r.cd_offset_ = cd_offset;
  return r;
}

// Binary search over the sorted indices. The pointer leads into the Reader's own entries and must
// not be used after they are gone.
const EntryInfo* Reader::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

Result<EntryReader, IoError> Reader::open_entry(const EntryInfo& entry) const {
  if (entry.flags & 1) return err(bad_zip("encrypted entries are not supported"));
  if (entry.method != 0 && entry.method != 8 && entry.method != 93)
    return err(bad_zip("unsupported compression method " + std::to_string(entry.method)));
  uint8_t h[kLocalHeaderBytes];
  if (auto t = file_->read_exact_at(entry.local_header_offset, h); !t) return err(t.error());
  if (le::get32(h) != kLocalHeaderSig) return err(bad_zip("bad local header"));
  const uint64_t name_len = le::get16(h + 26), extra_len = le::get16(h + 28);
  const uint64_t data = entry.local_header_offset + kLocalHeaderBytes + name_len + extra_len;
  // Repeats the bounds check with the local header's own lengths, whose extra field may differ
  // from the directory's.
  if (data > cd_offset_ || entry.compressed_size > cd_offset_ - data) return err(bad_zip("entry out of bounds"));
  // Comparing lengths first limits the buffer and the read below to the length of the indexed
  // name.
  if (name_len != entry.name.size()) return err(bad_zip("local header names another entry"));
  std::string local(name_len, '\0');
  if (auto t = file_->read_exact_at(entry.local_header_offset + kLocalHeaderBytes,
                                    std::span<uint8_t>(reinterpret_cast<uint8_t*>(local.data()), local.size()));
      !t)
    return err(t.error());
  if (local != entry.name) return err(bad_zip("local header names another entry"));
  if (entry.method == 0 && entry.compressed_size != entry.uncompressed_size)
    return err(bad_zip("stored entry with two sizes"));
  // Stays null for stored entries, which is how EntryReader knows to copy bytes straight from the
  // file.
  std::unique_ptr<Decompressor> d;
  if (entry.method != 0) {
    d = std::make_unique<Decompressor>(entry.method);
    if (auto s = d->start(); !s) return err(s.error());
  }
  return EntryReader(file_, entry, data, std::move(d));
}

}  // namespace quarvel::zip
