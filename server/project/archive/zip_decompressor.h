// One entry's decompression: raw deflate through zlib, Zstandard frames
// (one or more) through libzstd with a bounded window.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/io_error.h"
#include "core/result.h"

namespace quarvel::zip {

class Decompressor {
 public:
  explicit Decompressor(uint16_t method) : method_(method) {}
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  Result<void, IoError> start();
  // Decompresses from `in` (advancing it) into `out`; returns the bytes
  // produced and sets `ended` at the end of a deflate stream.
  Result<size_t, IoError> run(std::span<const uint8_t>& in, std::span<uint8_t> out, bool& ended);
  // The last Zstandard frame read is complete.
  bool frame_done() const { return frame_done_; }

 private:
  uint16_t method_;
  z_stream z_{};
  bool inflating_ = false;
  ZSTD_DCtx* dctx_ = nullptr;
  bool frame_done_ = false;
};

}  // namespace quarvel::zip
