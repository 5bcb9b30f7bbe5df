// The decompressed content of one entry, checked against its declared
// size and CRC-32 at its end.
#include "project/archive/zip_reader.h"

#include <algorithm>

#include "project/archive/crc32.h"
#include "project/archive/zip_decompressor.h"
#include "project/archive/zip_file.h"

namespace quarvel::zip {
namespace {

constexpr size_t kInputBytes = 128 * 1024;

IoError bad_entry(std::string text) { return invalid_data_error(std::move(text)); }

}  // namespace

EntryReader::EntryReader(std::shared_ptr<File> file, EntryInfo info, uint64_t data_offset,
                         std::unique_ptr<Decompressor> d)
    : file_(std::move(file)),
      info_(std::move(info)),
      in_at_(data_offset),
      in_left_(info_.compressed_size),
      d_(std::move(d)) {
  if (d_) in_.resize(static_cast<size_t>(std::min<uint64_t>(kInputBytes, std::max<uint64_t>(in_left_, 1))));
}
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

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
    in_pos_ += before - in.size();
    const bool input_gone = in_pos_ == in_len_ && in_left_ == 0;
    if (ended) {
      stream_ended_ = true;  // what follows a deflate stream is not ours
      return *n;
    }
    if (*n) return *n;
    if (input_gone) {
      if (info_.method == 93 && d_->frame_done()) return size_t{0};
      return err(bad_entry("compressed data ends early"));
    }
    if (before == in.size() && in_pos_ != in_len_)  // no progress with input left: output must be full
      return size_t{0};
  }
}

Result<size_t, IoError> EntryReader::read(std::span<uint8_t> out) {
  if (done_ || out.empty()) return size_t{0};
  // Never produce more than the entry declares, so a lying size cannot make
  // the caller take more than it was told.
  const uint64_t left = info_.uncompressed_size - produced_;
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
      uint8_t probe;
      auto extra = fill(std::span<uint8_t>(&probe, 1));
      if (!extra) return err(extra.error());
      if (*extra) return err(bad_entry("entry is longer than its declared size"));
    } else {
      return err(bad_entry("entry is shorter than its declared size"));
    }
    if (crc_ != info_.crc) return err(bad_entry("CRC-32 mismatch"));
    done_ = true;
    return size_t{0};
  }
  if (n > output_limit_ - std::min(produced_, output_limit_)) return err(bad_entry("entry expands implausibly"));
  crc_ = crc32_update(crc_, room.first(n));
  produced_ += n;
  return n;
}

Result<std::string, IoError> EntryReader::read_all(size_t limit) {
  std::string s;
  s.reserve(static_cast<size_t>(std::min<uint64_t>({info_.uncompressed_size, limit, 64 * 1024})));
  uint8_t buf[16 * 1024];
  for (;;) {
    auto n = read(buf);
    if (!n) return err(n.error());
    if (*n == 0) return s;
    if (s.size() + *n > limit) return err(bad_entry("entry is too large"));
    // Grown by doubling, but never beyond the limit.
    if (s.size() + *n > s.capacity()) s.reserve(std::min(std::max(2 * s.capacity(), s.size() + *n), limit));
    s.append(reinterpret_cast<const char*>(buf), *n);
  }
}

}  // namespace quarvel::zip
