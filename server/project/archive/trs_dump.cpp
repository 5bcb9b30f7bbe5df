#include "project/archive/trs_dump.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "trs/entry.h"
#include "trs/trs_slab.h"
#include "project/archive/le_bytes.h"

namespace quarvel {
namespace {

constexpr uint8_t kMagic[4] = {'T', 'R', 'S', '1'};
// Chunk bytes are written through a staging block of this size, so the
// archive entry sees few large writes instead of two per chunk.
constexpr size_t kStagingBytes = 64 * 1024;
// Chunk bytes are read in pieces of at most this, so a declared length only
// costs memory once its bytes have really arrived.
constexpr size_t kReadPiece = 1 << 20;
// Chunk references reserved up front, whatever count the dump declares.
constexpr size_t kReserveChunks = 4096;

class Staging {
 public:
  explicit Staging(ByteSink& sink) : sink_(sink) { buf_.reserve(kStagingBytes); }
  Result<void, IoError> put(std::span<const uint8_t> bytes) {
    if (buf_.size() + bytes.size() > kStagingBytes) {
      if (auto r = flush(); !r) return r;
      if (bytes.size() >= kStagingBytes) return sink_.write(bytes);
    }
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    return {};
  }
  Result<void, IoError> flush() {
    if (buf_.empty()) return {};
    auto r = sink_.write(buf_);
    buf_.clear();
    return r;
  }

 private:
  ByteSink& sink_;
  std::vector<uint8_t> buf_;
};

// Reads the source in large blocks: a dump is read in many small pieces
// (12 bytes of chunk record, then its few hundred bytes).
class Buffered {
 public:
  explicit Buffered(ByteSource& src) : src_(src), buf_(kStagingBytes) {}
  Result<void, IoError> read_exact(std::span<uint8_t> out) {
    while (!out.empty()) {
      if (pos_ == len_) {
        if (out.size() >= buf_.size()) return src_.read_exact(out);
        auto n = src_.read(buf_);
        if (!n) return err(n.error());
        if (*n == 0) return err(IoError{IoErrorKind::other, kEndOfDataText});
        pos_ = 0;
        len_ = *n;
      }
      size_t n = std::min(out.size(), len_ - pos_);
      std::memcpy(out.data(), buf_.data() + pos_, n);
      pos_ += n;
      out = out.subspan(n);
    }
    return {};
  }

 private:
  ByteSource& src_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
};

// The entries of one chunk, walked as its bytes arrive so that a chunk that
// cannot be sound is refused before it is read whole: complete, at most 11
// bytes each, offsets never going back (readers walk a chunk forward) and
// never more entries than the samples they span. One entry more is allowed:
// a store's opening level may share its sample with the first change.
class Walk {
 public:
  // `room`: the samples from the chunk's first one to the dump's end sample.
  explicit Walk(uint64_t room) : room_(room) {}

  // Walks the complete entries of `bytes` from where the last call stopped;
  // `whole` when no byte of the chunk is left to come.
  Result<void, IoError> advance(std::span<const uint8_t> bytes, bool whole) {
    const uint8_t* p = bytes.data() + at_;
    const uint8_t* end = bytes.data() + bytes.size();
    while (p < end) {
      uint64_t offset;
      if (!(p[0] & 1)) {  // the bulk of a dense capture: one or two bytes
        offset = p[0] >> 2;
        p += 1;
      } else if (end - p >= 2 && !(p[1] & 1)) {
        offset = uint64_t(p[0] >> 2) | uint64_t(p[1] >> 2) << 6;
        p += 2;
      } else {
        auto e = decode_entry(p, end);
        if (e.length == 0) {
          if (!whole && end - p < static_cast<ptrdiff_t>(kMaxEntryBytes)) break;  // the rest is still to come
          return err(invalid_data_error("truncated transition chain"));
        }
        offset = e.offset;
        p += e.length;
      }
      if (offset < last_ && count_ > 0) return err(invalid_data_error("transitions out of order"));
      if (offset > room_) return err(invalid_data_error("transition beyond the last sample"));
      // Entries at offsets 0..offset: at most offset + 1 samples, plus the opening one.
      if (count_ > offset + 1) return err(invalid_data_error("more transitions than samples"));
      last_ = offset;
      ++count_;
    }
    at_ = static_cast<size_t>(p - bytes.data());
    return {};
  }
  uint32_t count() const { return count_; }
  uint64_t last_offset() const { return last_; }

 private:
  uint64_t room_;
  size_t at_ = 0;
  // A chunk of at most 2^32 - 1 bytes holds at most as many entries.
  uint32_t count_ = 0;
  uint64_t last_ = 0;
};

}  // namespace

Result<void, IoError> TrsDump::write(const TrsSnapshot& snapshot, ByteSink& sink) {
  Staging out(sink);
  std::vector<uint8_t> h;
  h.reserve(kHeaderBytes);
  h.insert(h.end(), kMagic, kMagic + 4);
  h.push_back(snapshot.level ? 1 : 0);
  le::put64(h, static_cast<uint64_t>(snapshot.end_sample));
  if (snapshot.chunk_count() > std::numeric_limits<uint32_t>::max()) {
    if (auto r = out.put(std::span<const uint8_t>(h).first(13)); !r) return r;
    if (auto r = out.flush(); !r) return r;
    return err(invalid_data_error("too many chunks"));
  }
  le::put32(h, static_cast<uint32_t>(snapshot.chunk_count()));
  if (auto r = out.put(h); !r) return r;
  uint8_t rec[12];
  for (size_t i = 0; i < snapshot.chunk_count(); ++i) {
    const TrsChunk& c = snapshot.chunk(i);
    le::store64(rec, c.first_sample);
    le::store32(rec + 8, c.size());  // a chunk's size is a u32 by construction
    if (auto r = out.put(rec); !r) return r;
    if (auto r = out.put(c.bytes()); !r) return r;
  }
  return out.flush();
}

Result<TrsStoreRef, IoError> TrsDump::read(ByteSource& raw) {
  Buffered source(raw);
  uint8_t h[kHeaderBytes];
  if (auto r = source.read_exact(std::span<uint8_t>(h, 4)); !r) return err(r.error());
  if (std::memcmp(h, kMagic, 4) != 0) return err(invalid_data_error("not a transition dump"));
  if (auto r = source.read_exact(std::span<uint8_t>(h + 4, kHeaderBytes - 4)); !r) return err(r.error());
  const bool level = h[4] & 1;
  const uint64_t end_sample = le::get64(h + 5);
  const uint32_t count = le::get32(h + 13);
  if (count > kMaxChunkCount) return err(invalid_data_error("implausible chunk count"));

  if (end_sample > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return err(invalid_data_error("end sample out of range"));

  std::vector<TrsChunkRef> chunks;
  chunks.reserve(std::min<size_t>(count, kReserveChunks));
  TrsSlabArena arena;
  std::vector<uint8_t> bytes;
  uint64_t first_transition = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t rec[12];
    if (auto r = source.read_exact(rec); !r) return err(r.error());
    const uint64_t first_sample = le::get64(rec);
    const uint32_t len = le::get32(rec + 8);
    if (len == 0) continue;  // an empty chunk holds nothing to keep
    // What the samples up to the end could hold at most, known before a byte of it is read.
    if (first_sample > end_sample) return err(invalid_data_error("transition beyond the last sample"));
    const uint64_t room = end_sample - first_sample;
    if ((uint64_t{len} + kMaxEntryBytes - 1) / kMaxEntryBytes > room + 2)
      return err(invalid_data_error("more transitions than samples"));
    Walk w(room);
    bytes.clear();
    while (bytes.size() < len) {
      size_t at = bytes.size();
      bytes.resize(at + std::min<size_t>(len - at, kReadPiece));
      if (auto r = source.read_exact(std::span<uint8_t>(bytes).subspan(at)); !r) return err(r.error());
      if (auto r = w.advance(bytes, bytes.size() == len); !r) return err(r.error());
    }
    chunks.push_back(TrsChunk::make(arena, bytes, first_sample, first_sample + w.last_offset(), first_transition,
                                    w.count()));
    first_transition += w.count();
  }
  auto store = TrsStore::from_chunks(std::move(chunks), static_cast<int64_t>(end_sample), level);
  if (!store) return err(invalid_data_error(std::string(display_text(store.error()))));
  return std::move(*store);
}

}  // namespace quarvel
