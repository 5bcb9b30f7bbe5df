#include "project/archive/zip_decompressor.h"

#include <string>

namespace quarvel::zip {
namespace {

// Zstandard frames with a window beyond 8 MiB are refused (level 19 needs
// 8 MiB; ours, level 3, 2 MiB), so a hostile frame cannot make us reserve more.
constexpr int kZstdWindowLogMax = 23;

IoError bad(std::string text) { return invalid_data_error(std::move(text)); }

}  // namespace

Decompressor::~Decompressor() {
  if (inflating_) inflateEnd(&z_);
  if (dctx_) ZSTD_freeDCtx(dctx_);
}

Result<void, IoError> Decompressor::start() {
  if (method_ == 8) {
    if (inflateInit2(&z_, -15) != Z_OK) return err(bad("inflate: cannot start"));
    inflating_ = true;
  } else if (method_ == 93) {
    dctx_ = ZSTD_createDCtx();
    if (!dctx_) return err(bad("zstd: out of memory"));
    ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  }
  return {};
}

Result<size_t, IoError> Decompressor::run(std::span<const uint8_t>& in, std::span<uint8_t> out, bool& ended) {
  if (method_ == 8) {
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z_, Z_NO_FLUSH);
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
  frame_done_ = rc == 0;
  ended = false;  // frames may follow; the caller decides at the end of the input
  return ob.pos;
}

}  // namespace quarvel::zip
