/*
 * Streams entries into a rewritable sink as a zip archive. Plain bytes given to Writer::write
 * update the entry's CRC-32 and size, then pass through the one Compressor, whose output comes
 * back through emit to be counted and sent to the sink. An entry's header goes out with
 * placeholder fields, which end_entry patches at offsets from where the entry began. Calls run
 * begin_entry, write, end_entry for each entry, then finish, which builds the central directory
 * from the records in entries_.
 */
#include "project/archive/zip_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <limits>

#include "project/archive/crc32.h"
#include "project/archive/le_bytes.h"

namespace quarvel::zip {

// One entry's compression, reused from entry to entry.
class Compressor {
 public:
  Compressor() : out_(ZSTD_CStreamOutSize()) {}
  ~Compressor() {
    if (deflating_) deflateEnd(&z_);
    if (cctx_) ZSTD_freeCCtx(cctx_);
  }

  Result<void, IoError> begin(const EntryOptions& o, int workers) {
    method_ = o.method;
    if (method_ == Method::deflate) {
      // A reset keeps zlib's memory and the old level, which is why level_ is compared below.
      if (deflating_) {
        if (deflateReset(&z_) != Z_OK) return err(invalid_data_error("deflate: cannot reset"));
      } else {
        z_ = {};
        // Window bits of -15 ask for raw deflate, since a zip entry carries no zlib header or
        // trailer.
        if (deflateInit2(&z_, o.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
          return err(invalid_data_error("deflate: cannot start"));
        deflating_ = true;
        level_ = o.level;
      }
      // The stream has taken no input yet, so a change from level 6 to 9, say, covers the entry
      // from its first byte.
      if (level_ != o.level) {
        if (deflateParams(&z_, o.level, Z_DEFAULT_STRATEGY) != Z_OK)
          return err(invalid_data_error("deflate: cannot set the level"));
        level_ = o.level;
      }
    } else if (method_ == Method::zstd) {
      if (!cctx_) cctx_ = ZSTD_createCCtx();
      if (!cctx_) return err(invalid_data_error("zstd: out of memory"));
      // The context outlives the entry, so the last entry's level and worker count are cleared
      // before new ones are set.
      ZSTD_CCtx_reset(cctx_, ZSTD_reset_session_and_parameters);
      ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, o.level);
      ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 0);  // the entry's CRC-32 covers it
      if (workers > 0) ZSTD_CCtx_setParameter(cctx_, ZSTD_c_nbWorkers, workers);
    }
    return {};
  }

  // Compresses `in`; `emit` takes each piece of output.
  template <class Emit>
  Result<void, IoError> feed(std::span<const uint8_t> in, bool last, Emit&& emit) {
    // Stored bytes are never held back, so the empty last call has nothing to flush.
    if (method_ == Method::stored) return in.empty() ? Result<void, IoError>{} : emit(in);
    if (method_ == Method::deflate) {
      z_.next_in = const_cast<Bytef*>(in.data());
      z_.avail_in = static_cast<uInt>(in.size());
      for (;;) {
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) return err(invalid_data_error("deflate: stream error"));
        size_t n = out_.size() - z_.avail_out;
        if (n)
          if (auto r = emit(std::span<const uint8_t>(out_.data(), n)); !r) return r;
        // The last call must reach the end of the deflate stream. Otherwise a full buffer may mean
        // more output is pending, so the loop goes on until deflate leaves room; a pass that finds
        // nothing to do gives Z_BUF_ERROR, which is not a failure here.
        if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return {};
      }
    }
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    for (;;) {
      ZSTD_outBuffer ob{out_.data(), out_.size(), 0};
      size_t rc = ZSTD_compressStream2(cctx_, &ob, &ib, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(rc)) return err(invalid_data_error(std::string("zstd: ") + ZSTD_getErrorName(rc)));
      if (ob.pos)
        if (auto r = emit(std::span<const uint8_t>(out_.data(), ob.pos)); !r) return r;
      // At the end, 0 means the frame is fully flushed. Before that it is enough that the input
      // was taken: what zstd still holds comes out in a later call.
      if (last ? rc == 0 : ib.pos == ib.size) return {};
    }
  }

 private:
  Method method_ = Method::stored;
  z_stream z_{};
  bool deflating_ = false;
  int level_ = -1;
  ZSTD_CCtx* cctx_ = nullptr;
  // Used for deflate and Zstandard alike and overwritten on each pass, so emit must be done with a
  // piece before it returns.
  std::vector<uint8_t> out_;
};

namespace {

// Also the zip64 marker: a 32-bit field holding it sends the reader to the zip64 data, so a real
// value must stay below it.
constexpr uint32_t k32 = std::numeric_limits<uint32_t>::max();

uint16_t version_needed(const EntryOptions& o) {
  if (o.zip64) return 45;
  switch (o.method) {
    case Method::stored: return 10;
    case Method::deflate: return 20;
    case Method::zstd: return 63;
  }
  return 20;
}

}  // namespace

Writer::Writer(RewritableSink& out, Tuning tuning)
    : out_(out), tuning_(tuning), compressor_(std::make_unique<Compressor>()) {}

// Defaulted here because the header only declares Compressor, and unique_ptr needs the full type
// to delete it.
Writer::~Writer() = default;

// Counts into the last record, so begin_entry must have added it before any output arrives.
Result<void, IoError> Writer::emit(std::span<const uint8_t> bytes) {
  entries_.back().compressed += bytes.size();
  return out_.write(bytes);
}

Result<void, IoError> Writer::begin_entry(std::string_view name, const EntryOptions& options) {
  if (open_ || finished_) return err(invalid_data_error("zip: an entry is still open"));
  // The header stores the name length in 16 bits, hence the limit of 65535 bytes.
  if (name.empty() || name.size() > 0xFFFF) return err(invalid_data_error("zip: bad entry name"));
  // The position is read before the header goes out, so it marks the header's start, from which
  // end_entry and finish work.
  Written w{std::string(name), options, 0, 0, 0, out_.position()};
  std::vector<uint8_t> h;
  h.reserve(kLocalHeaderBytes + name.size() + 20);
  le::put32(h, kLocalHeaderSig);
  le::put16(h, version_needed(options));
  le::put16(h, 0);  // flags: sizes are in this header once the entry ends
  le::put16(h, static_cast<uint16_t>(options.method));
  le::put16(h, kDosTimeMidnight);
  le::put16(h, kDosDate1980);
  le::put32(h, 0);  // crc, filled in at the end
  le::put32(h, options.zip64 ? k32 : 0);
  le::put32(h, options.zip64 ? k32 : 0);
  le::put16(h, static_cast<uint16_t>(name.size()));
  // An id of 2 bytes, a length of 2 and two 64-bit sizes make 20.
  le::put16(h, options.zip64 ? 20 : 0);
  h.insert(h.end(), name.begin(), name.end());
  if (options.zip64) {
    le::put16(h, kZip64ExtraId);
    le::put16(h, 16);
    le::put64(h, 0);
    le::put64(h, 0);
  }
  if (auto r = out_.write(h); !r) return r;
  if (auto r = compressor_->begin(options, tuning_.zstd_workers); !r) return r;
  entries_.push_back(std::move(w));
  open_ = true;
  return {};
}

Result<void, IoError> Writer::write(std::span<const uint8_t> bytes) {
  if (!open_) return err(invalid_data_error("zip: no entry is open"));
  if (bytes.empty()) return {};
  auto& w = entries_.back();
  w.crc = crc32_update(w.crc, bytes);
  w.uncompressed += bytes.size();
  return compressor_->feed(bytes, false, [this](std::span<const uint8_t> b) { return emit(b); });
}

Result<void, IoError> Writer::end_entry() {
  if (!open_) return err(invalid_data_error("zip: no entry is open"));
  // Drains what the compressor still holds; the compressed size is final only after this.
  if (auto r = compressor_->feed({}, true, [this](std::span<const uint8_t> b) { return emit(b); }); !r) return r;
  open_ = false;
  auto& w = entries_.back();
  uint8_t crc[4];
  le::store32(crc, w.crc);
  // The CRC-32 follows 14 bytes: the signature of 4, then version, flags, method, time and date of
  // 2 each.
  if (auto r = out_.rewrite(w.offset + 14, crc); !r) return r;
  if (w.options.zip64) {
    uint8_t sizes[16];
    le::store64(sizes, w.uncompressed);
    le::store64(sizes + 8, w.compressed);
    // Skips the fixed header, the name and the extra field's id and length: with a 30-byte header
    // and a 5-byte name, 39 bytes in. The uncompressed size comes first here, the reverse of the
    // 32-bit fields.
    return out_.rewrite(w.offset + kLocalHeaderBytes + w.name.size() + 4, sizes);
  }
  // A size equal to k32 is refused too, as it would read as the zip64 marker.
  if (w.compressed >= k32 || w.uncompressed >= k32)
    return err(invalid_data_error("zip: entry too large without zip64"));
  uint8_t sizes[8];
  le::store32(sizes, static_cast<uint32_t>(w.compressed));
  le::store32(sizes + 4, static_cast<uint32_t>(w.uncompressed));
  return out_.rewrite(w.offset + 18, sizes);
}

Result<void, IoError> Writer::add_entry(std::string_view name, const EntryOptions& options,
                                        std::span<const uint8_t> bytes) {
  if (auto r = begin_entry(name, options); !r) return r;
  if (auto r = write(bytes); !r) return r;
  return end_entry();
}

Result<void, IoError> Writer::finish() {
  if (open_ || finished_) return err(invalid_data_error("zip: cannot finish here"));
  const uint64_t cd_offset = out_.position();
  std::vector<uint8_t> cd;
  for (const auto& w : entries_) {
    const bool big_sizes = w.options.zip64 || w.compressed >= k32 || w.uncompressed >= k32;
    const bool big_offset = w.offset >= k32;
    std::vector<uint8_t> extra;
    // The extra field holds only the values whose 32-bit fields carry the marker, in this fixed
    // order: 16 bytes for the sizes, 8 for the offset, 24 for both.
    if (big_sizes || big_offset) {
      std::vector<uint8_t> body;
      if (big_sizes) {
        le::put64(body, w.uncompressed);
        le::put64(body, w.compressed);
      }
      if (big_offset) le::put64(body, w.offset);
      le::put16(extra, kZip64ExtraId);
      le::put16(extra, static_cast<uint16_t>(body.size()));
      extra.insert(extra.end(), body.begin(), body.end());
    }
    le::put32(cd, kCentralHeaderSig);
    le::put16(cd, kMadeByUnix);
    le::put16(cd, (big_sizes || big_offset) ? 45 : version_needed(w.options));
    le::put16(cd, 0);
    le::put16(cd, static_cast<uint16_t>(w.options.method));
    le::put16(cd, kDosTimeMidnight);
    le::put16(cd, kDosDate1980);
    le::put32(cd, w.crc);
    le::put32(cd, big_sizes ? k32 : static_cast<uint32_t>(w.compressed));
    le::put32(cd, big_sizes ? k32 : static_cast<uint32_t>(w.uncompressed));
    le::put16(cd, static_cast<uint16_t>(w.name.size()));
    le::put16(cd, static_cast<uint16_t>(extra.size()));
    le::put16(cd, 0);  // comment
    le::put16(cd, 0);  // disk
    le::put16(cd, 0);  // internal attributes
    le::put32(cd, kExternalAttrs0644);
    le::put32(cd, big_offset ? k32 : static_cast<uint32_t>(w.offset));
    cd.insert(cd.end(), w.name.begin(), w.name.end());
    cd.insert(cd.end(), extra.begin(), extra.end());
  }
  // Taken before the end records are appended to the same buffer, which are not part of the
  // directory's size.
  const uint64_t cd_size = cd.size();
  const uint64_t count = entries_.size();
  // 65535 entries already need zip64, because 0xFFFF in the 16-bit count is itself the marker.
  const bool zip64_end = count >= 0xFFFF || cd_size >= k32 || cd_offset >= k32;
  if (zip64_end) {
    const uint64_t z64_offset = cd_offset + cd_size;
    le::put32(cd, kZip64EndSig);
    // The record's length after its signature and this field: 2+2+4+4 bytes, then four 64-bit
    // values, 44 in all.
    le::put64(cd, 44);
    le::put16(cd, kMadeByUnix);
    le::put16(cd, 45);
    le::put32(cd, 0);
    le::put32(cd, 0);
    le::put64(cd, count);
    le::put64(cd, count);
    le::put64(cd, cd_size);
    le::put64(cd, cd_offset);
    le::put32(cd, kZip64LocatorSig);
    le::put32(cd, 0);
    le::put64(cd, z64_offset);
    le::put32(cd, 1);
  }
  le::put32(cd, kEndOfCentralSig);
  le::put16(cd, 0);
  le::put16(cd, 0);
  le::put16(cd, zip64_end ? 0xFFFF : static_cast<uint16_t>(count));
  le::put16(cd, zip64_end ? 0xFFFF : static_cast<uint16_t>(count));
  le::put32(cd, zip64_end ? k32 : static_cast<uint32_t>(cd_size));
  le::put32(cd, zip64_end ? k32 : static_cast<uint32_t>(cd_offset));
  le::put16(cd, 0);
  // Set before the write, so a second call is refused even when this one fails.
  finished_ = true;
  return out_.write(cd);
}

}  // namespace quarvel::zip
