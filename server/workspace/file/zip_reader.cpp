/*
 * Reads a ZIP archive without relying on what it claims about itself. Reader::open finds the end
 * record, loads the central directory, bounds-checks its entries and sorts an index by name for
 * find; open_entry then checks the local header against the directory and hands out an
 * EntryReader. That reader pulls bytes through File and, for compressed entries, a Decompressor,
 * and compares size and CRC-32 at the end. The File is shared, so an EntryReader keeps the
 * descriptor open after its Reader is gone.
 */
#include "workspace/file/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "workspace/file/crc32.h"
#include "workspace/file/le_bytes.h"

namespace quarvel::zip {
namespace {

// A 32-bit field holding this value is full: the real number is in a zip64 record.
constexpr uint32_t k32 = std::numeric_limits<uint32_t>::max();
constexpr size_t kInputBytes = 128 * 1024;
// Zstandard frames with a window beyond 8 MiB are refused (level 19 needs
// 8 MiB; ours, level 3, 2 MiB), so a hostile frame cannot make us reserve more.
constexpr int kZstdWindowLogMax = 23;
// A central directory beyond this is refused before it is read.
constexpr uint64_t kMaxCentralDirectory = uint64_t{64} << 20;

// Reads errno, so it has to be called straight after the failed system call.
IoError last_error() { return IoError::from(std::error_code(errno, std::system_category())); }
IoError bad(std::string text) { return invalid_data_error(std::move(text)); }

}  // namespace

// Accepts relative names with plain parts, such as "trs/a.bin". "../x", "a//b" and "/x" are
// refused, and so is "trs/", whose last part is empty, which means folder entries are refused too.
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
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

// Owns the descriptor and closes it once the last user lets go. Reads carry their own offset and
// leave the descriptor's position alone, so several entry readers can share one File.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  Result<uint64_t, IoError> size() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return err(last_error());
    return static_cast<uint64_t>(st.st_size);
  }
  // Up to out.size() bytes at `offset`; fewer only at the end of the file.
  Result<size_t, IoError> read_at(uint64_t offset, std::span<uint8_t> out) const {
    size_t got = 0;
    while (got < out.size()) {
      // pread may return less than asked or be interrupted, so the loop goes on from what it has;
      // 0 means the end of the file.
      ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(last_error());
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }
  Result<void, IoError> read_exact_at(uint64_t offset, std::span<uint8_t> out) const {
    auto n = read_at(offset, out);
    if (!n) return err(n.error());
    if (*n != out.size()) return err(IoError{IoErrorKind::other, kEndOfDataText});
    return {};
  }

 private:
  int fd_;
};

// Holds the state of one compressed stream, deflate (8) or Zstandard (93). start must succeed
// before run is called. zlib's state points back at z_, so the object must not move once started;
// open_entry makes it on the heap.
class Decompressor {
 public:
  explicit Decompressor(uint16_t method) : method_(method) {}
  ~Decompressor() {
    if (inflating_) inflateEnd(&z_);
    if (dctx_) ZSTD_freeDCtx(dctx_);
  }
  Result<void, IoError> start() {
    if (method_ == 8) {
      // Negative window bits select raw deflate, as ZIP stores it, with no zlib header or
      // checksum; 15 allows the full 32 KiB window.
      if (inflateInit2(&z_, -15) != Z_OK) return err(bad("inflate: cannot start"));
      inflating_ = true;
    } else if (method_ == 93) {
      dctx_ = ZSTD_createDCtx();
      if (!dctx_) return err(bad("zstd: out of memory"));
      // A frame that asks for a larger window makes ZSTD_decompressStream return an error, which
      // run passes on.
      ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }
    return {};
  }
  // Decompresses from in (advancing it) into out; returns bytes produced and
  // sets `ended` at the end of the compressed stream.
  Result<size_t, IoError> run(std::span<const uint8_t>& in, std::span<uint8_t> out, bool& ended) {
    if (method_ == 8) {
      z_.next_in = const_cast<Bytef*>(in.data());
      z_.avail_in = static_cast<uInt>(in.size());
      z_.next_out = out.data();
      z_.avail_out = static_cast<uInt>(out.size());
      int rc = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible with these buffers; fill decides
      // whether that means truncated data.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return err(bad(std::string("inflate: ") + (z_.msg ? z_.msg : "invalid data")));
      in = in.subspan(in.size() - z_.avail_in);
      ended = rc == Z_STREAM_END;
      return out.size() - z_.avail_out;
    }
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    size_t rc = ZSTD_decompressStream(dctx_, &ob, &ib);
    if (ZSTD_isError(rc)) return err(bad(std::string("zstd: ") + ZSTD_getErrorName(rc)));
    in = in.subspan(ib.pos);
    // Zstandard returns 0 once a frame is fully decoded and its output handed over; any other
    // value means it expects more.
    frame_done_ = rc == 0;
    ended = false;  // frames may follow; the caller decides at the end of the input
    return ob.pos;
  }
  bool frame_done() const { return frame_done_; }

 private:
  uint16_t method_;
  z_stream z_{};
  bool inflating_ = false;
  ZSTD_DCtx* dctx_ = nullptr;
  bool frame_done_ = false;
};

// ---- entry reader

EntryReader::EntryReader(std::shared_ptr<File> file, EntryInfo info, uint64_t data_offset,
                         std::unique_ptr<Decompressor> d)
    : file_(std::move(file)), info_(std::move(info)), in_at_(data_offset), in_left_(info_.compressed_size), d_(std::move(d)) {
  // Sized to the entry up to kInputBytes: 300 compressed bytes get a 300-byte buffer, 5 MiB gets
  // 128 KiB, an empty input one byte. Stored entries are read straight into the caller's memory
  // and need none.
  if (d_) in_.resize(static_cast<size_t>(std::min<uint64_t>(kInputBytes, std::max<uint64_t>(in_left_, 1))));
}
// The destructor and moves are defined here because File and Decompressor are complete types only
// in this file.
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

// Produces the next raw bytes, 0 when there are no more. It knows nothing of the declared size or
// CRC; read checks those.
Result<size_t, IoError> EntryReader::fill(std::span<uint8_t> out) {
  if (!d_) {  // stored
    size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), in_left_));
    if (n == 0) return size_t{0};
    auto r = file_->read_exact_at(in_at_, out.first(n));
    if (!r) return err(r.error());
    in_at_ += n;
    in_left_ -= n;
    return n;
  }
  if (stream_ended_) return size_t{0};
  for (;;) {
    // Refills only when the buffer is used up, so unread input is not overwritten.
    if (in_pos_ == in_len_ && in_left_ > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), in_left_));
      auto r = file_->read_exact_at(in_at_, std::span<uint8_t>(in_.data(), n));
      if (!r) return err(r.error());
      in_at_ += n;
      in_left_ -= n;
      in_pos_ = 0;
      in_len_ = n;
    }
    // A finished Zstandard frame at the end of the input is the end (asking
    // again would start waiting for another frame).
    if (in_pos_ == in_len_ && in_left_ == 0 && info_.method == 93 && d_->frame_done()) return size_t{0};
    std::span<const uint8_t> in(in_.data() + in_pos_, in_len_ - in_pos_);
    const size_t before = in.size();
    bool ended = false;
    auto n = d_->run(in, out, ended);
    if (!n) return err(n.error());
    // run shortens the span by what it consumed, so the difference is how far to advance.
    in_pos_ += before - in.size();
    const bool input_gone = in_pos_ == in_len_ && in_left_ == 0;
    if (ended) {
      stream_ended_ = true;  // what follows a deflate stream is not ours
      return *n;
    }
    if (*n) return *n;
    // Nothing came out and no input is left: that is a proper end only after a complete Zstandard
    // frame, otherwise the stream was cut off. If input was consumed without output, as with a
    // header, the loop goes round again.
    if (input_gone) {
      if (info_.method == 93 && d_->frame_done()) return size_t{0};
      return err(bad("compressed data ends early"));
    }
    if (before == in.size() && in_pos_ != in_len_)  // no progress with input left: output must be full
      return size_t{0};
  }
}

// Returns 0 for a non-empty buffer only after size and CRC have matched, so a caller must read
// until 0 before relying on the data. Damage is reported as an error, possibly after earlier calls
// have handed out bytes.
Result<size_t, IoError> EntryReader::read(std::span<uint8_t> out) {
  if (done_ || out.empty()) return size_t{0};
  // Never produce more than the entry declares, so a lying size cannot make
  // the caller take more than it was told.
  const uint64_t left = info_.uncompressed_size - produced_;
  // With 100 bytes declared and 90 produced, a 16 KiB buffer is cut to 10.
  std::span<uint8_t> room = out.first(static_cast<size_t>(std::min<uint64_t>(out.size(), left)));
  size_t n = 0;
  if (!room.empty()) {
    auto r = fill(room);
    if (!r) return err(r.error());
    n = *r;
  }
  if (n == 0) {
    // Either the declared size is reached or the data ended: one byte more
    // must not come, and size and CRC must match.
    if (left == 0) {
      // Asking for one byte more also lets the decompressor reach the end of its stream, where it
      // can report damage or truncation.
      uint8_t probe;
      auto extra = fill(std::span<uint8_t>(&probe, 1));
      if (!extra) return err(extra.error());
      if (*extra) return err(bad("entry is longer than its declared size"));
    } else {
      return err(bad("entry is shorter than its declared size"));
    }
    if (crc_ != info_.crc) return err(bad("CRC-32 mismatch"));
    done_ = true;
    return size_t{0};
  }
  // The inner min keeps the subtraction from wrapping: with a limit of 1000 and 900 produced, 100
  // more bytes pass and 101 fail.
  if (n > output_limit_ - std::min(produced_, output_limit_)) return err(bad("entry expands implausibly"));
  crc_ = crc32_update(crc_, room.first(n));
  produced_ += n;
  return n;
}

Result<std::string, IoError> EntryReader::read_all(size_t limit) {
  std::string s;
  // Reserves 64 KiB at most, whatever size the entry declares; beyond that the string grows with
  // data that really arrived.
  s.reserve(static_cast<size_t>(std::min<uint64_t>({info_.uncompressed_size, limit, 64 * 1024})));
  uint8_t buf[16 * 1024];
  for (;;) {
    auto n = read(buf);
    if (!n) return err(n.error());
    // The string is returned only here, after read has checked size and CRC. An entry of exactly
    // limit bytes is accepted.
    if (*n == 0) return s;
    if (s.size() + *n > limit) return err(bad("entry is too large"));
    s.append(reinterpret_cast<const char*>(buf), *n);
  }
}

// ---- reader

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Result<Reader, IoError> Reader::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(last_error());
  return open(fd);
}

// Takes over the descriptor: File wraps it before anything can fail, so each error return below
// closes it.
Result<Reader, IoError> Reader::open(int fd) {
  Reader r;
  r.file_ = std::make_shared<File>(fd);
  auto size = r.file_->size();
  if (!size) return err(size.error());
  const uint64_t file_size = *size;
  if (file_size < kEndOfCentralBytes) return err(bad("no end of central directory"));

  // The end record: the last signature whose comment reaches the end.
  const uint64_t tail_len = std::min<uint64_t>(file_size, kEndOfCentralBytes + 0xFFFF);
  std::vector<uint8_t> tail(static_cast<size_t>(tail_len));
  if (auto t = r.file_->read_exact_at(file_size - tail_len, tail); !t) return err(t.error());
  std::optional<size_t> at;
  // Runs from the last position where a whole record fits down to 0. The size check above keeps
  // the subtraction from wrapping.
  for (size_t i = tail.size() - kEndOfCentralBytes + 1; i-- > 0;) {
    if (le::get32(&tail[i]) == kEndOfCentralSig &&
        i + kEndOfCentralBytes + le::get16(&tail[i + 20]) <= tail.size()) {
      at = i;
      break;
    }
  }
  if (!at) return err(bad("no end of central directory"));
  const uint8_t* e = &tail[*at];
  const uint64_t eocd_pos = file_size - tail_len + *at;
  uint64_t count = le::get16(e + 10);
  uint64_t cd_size = le::get32(e + 12);
  uint64_t cd_offset = le::get32(e + 16);
  uint64_t cd_limit = eocd_pos;  // the directory lies before this
  if (le::get16(e + 4) != 0 || le::get16(e + 6) != 0 || le::get16(e + 8) != count)
    return err(bad("multi-disk archives are not supported"));
  // One full field is enough to mean zip64. An archive of 70000 entries, for example, has 0xFFFF
  // as its count here.
  if (count == 0xFFFF || cd_size == k32 || cd_offset == k32) {
    if (eocd_pos < 20) return err(bad("zip64 end locator missing"));
    uint8_t loc[20];
    if (auto t = r.file_->read_exact_at(eocd_pos - 20, loc); !t) return err(t.error());
    if (le::get32(loc) != kZip64LocatorSig) return err(bad("zip64 end locator missing"));
    const uint64_t z64 = le::get64(loc + 8);
    // Compares by subtraction so that a huge z64 cannot wrap. With the end record at 1000 the
    // locator is at 980, and the 56-byte zip64 record may start at 924 at the latest.
    if (z64 > eocd_pos - 20 || eocd_pos - 20 - z64 < 56) return err(bad("zip64 end record out of bounds"));
    uint8_t rec[56];
    if (auto t = r.file_->read_exact_at(z64, rec); !t) return err(t.error());
    if (le::get32(rec) != kZip64EndSig) return err(bad("zip64 end record missing"));
    if (le::get32(rec + 16) != 0 || le::get32(rec + 20) != 0 || le::get64(rec + 24) != le::get64(rec + 32))
      return err(bad("multi-disk archives are not supported"));
    count = le::get64(rec + 32);
    cd_size = le::get64(rec + 40);
    cd_offset = le::get64(rec + 48);
    // The directory must now end before the zip64 record, which itself lies before the locator.
    cd_limit = z64;
  }
  if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return err(bad("central directory out of bounds"));
  if (cd_size > kMaxCentralDirectory) return err(bad("central directory too large"));
  // An entry takes at least one fixed header, so this bounds count by bytes really present before
  // it is used to reserve memory.
  if (count > cd_size / kCentralHeaderBytes) return err(bad("implausible entry count"));

  std::vector<uint8_t> cd(static_cast<size_t>(cd_size));
  if (auto t = r.file_->read_exact_at(cd_offset, cd); !t) return err(t.error());
  r.entries_.reserve(static_cast<size_t>(count));
  size_t p = 0;
  for (uint64_t k = 0; k < count; ++k) {
    if (cd.size() - p < kCentralHeaderBytes || le::get32(&cd[p]) != kCentralHeaderSig)
      return err(bad("bad central directory entry"));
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
    // Checked before the name and extra field are touched; it also keeps p within the directory
    // for the next round.
    if (cd.size() - p - kCentralHeaderBytes < name_len + extra_len + comment_len)
      return err(bad("bad central directory entry"));
    info.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderBytes), name_len);
    // zip64 extended information: only the fields whose 32-bit form is full.
    const uint8_t* x = h + kCentralHeaderBytes + name_len;
    const uint8_t* x_end = x + extra_len;
    while (x_end - x >= 4) {
      const uint16_t id = le::get16(x), len = le::get16(x + 2);
      if (x_end - x - 4 < len) return err(bad("bad extra field"));
      if (id == kZip64ExtraId) {
        const uint8_t* f = x + 4;
        const uint8_t* f_end = f + len;
        // The extra field holds 64-bit values only for full fields, in the order of the calls
        // below. If just the compressed size is full, the first 8 bytes are that size, so the
        // calls must not be reordered.
        auto take = [&](uint64_t& v) -> bool {
          if (v != k32) return true;
          if (f_end - f < 8) return false;
          v = le::get64(f);
          f += 8;
          return true;
        };
        if (!take(info.uncompressed_size) || !take(info.compressed_size) || !take(info.local_header_offset))
          return err(bad("bad zip64 extra field"));
      }
      x += 4 + len;
    }
    if (disk != 0 && disk != 0xFFFF) return err(bad("multi-disk archives are not supported"));
    // Header, name and data must lie before the directory: with cd_offset 1000, an entry at 900
    // and a 10-byte name, a 30-byte header leaves 60 bytes for data. The local extra field's
    // length is not known yet; open_entry checks again with it.
    if (info.local_header_offset > cd_offset ||
        cd_offset - info.local_header_offset < kLocalHeaderBytes + name_len ||
        info.compressed_size > cd_offset - info.local_header_offset - kLocalHeaderBytes - name_len)
      return err(bad("entry out of bounds"));
    // Moves on before the name check, so a skipped entry does not hold up the walk.
    p += kCentralHeaderBytes + name_len + extra_len + comment_len;
    // Names that could reach outside a folder are never looked at.
    if (!is_safe_entry_name(info.name)) continue;
    r.entries_.push_back(std::move(info));
  }
  // entries_ keeps the archive's order, while by_name_ holds indices into it sorted by name for
  // the binary search in find.
  r.by_name_.resize(r.entries_.size());
  for (uint32_t i = 0; i < r.by_name_.size(); ++i) r.by_name_[i] = i;
  std::sort(r.by_name_.begin(), r.by_name_.end(),
            [&](uint32_t a, uint32_t b) { return r.entries_[a].name < r.entries_[b].name; });
  // Sorting puts equal names side by side. A duplicate is refused because a lookup by name could
  // not tell which entry is meant.
  for (size_t i = 1; i < r.by_name_.size(); ++i)
    if (r.entries_[r.by_name_[i]].name == r.entries_[r.by_name_[i - 1]].name)
      return err(bad("duplicate entry name " + r.entries_[r.by_name_[i]].name));
  r.cd_offset_ = cd_offset;
  return r;
}

// The pointer leads into entries_, so it is valid only as long as those entries are; null when no
// entry has the name.
const EntryInfo* Reader::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

Result<EntryReader, IoError> Reader::open_entry(const EntryInfo& entry) const {
  if (entry.flags & 1) return err(bad("encrypted entries are not supported"));
  if (entry.method != 0 && entry.method != 8 && entry.method != 93)
    return err(bad("unsupported compression method " + std::to_string(entry.method)));
  uint8_t h[kLocalHeaderBytes];
  if (auto t = file_->read_exact_at(entry.local_header_offset, h); !t) return err(t.error());
  if (le::get32(h) != kLocalHeaderSig) return err(bad("bad local header"));
  const uint64_t name_len = le::get16(h + 26), extra_len = le::get16(h + 28);
  // Uses the local header's own extra length, which may differ from the directory's, so the data
  // offset is known only now.
  const uint64_t data = entry.local_header_offset + kLocalHeaderBytes + name_len + extra_len;
  if (data > cd_offset_ || entry.compressed_size > cd_offset_ - data) return err(bad("entry out of bounds"));
  // Comparing lengths first means the buffer below is no longer than a name already accepted.
  if (name_len != entry.name.size()) return err(bad("local header names another entry"));
  std::string local(name_len, '\0');
  if (auto t = file_->read_exact_at(entry.local_header_offset + kLocalHeaderBytes,
                                    std::span<uint8_t>(reinterpret_cast<uint8_t*>(local.data()), local.size()));
      !t)
    return err(t.error());
  if (local != entry.name) return err(bad("local header names another entry"));
  // Stored data is copied as it is, so both sizes must agree; fill reads by the compressed size
  // and read checks against the other.
  if (entry.method == 0 && entry.compressed_size != entry.uncompressed_size)
    return err(bad("stored entry with two sizes"));
  std::unique_ptr<Decompressor> d;
  if (entry.method != 0) {
    d = std::make_unique<Decompressor>(entry.method);
    if (auto s = d->start(); !s) return err(s.error());
  }
  return EntryReader(file_, entry, data, std::move(d));
}

}  // namespace quarvel::zip
