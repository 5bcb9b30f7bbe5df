// One Osprey lane's parser: stages the raw bytes a data core delivers,
// keeps them on the 16-byte word grid chunk by chunk and decodes them into
// the group's 18 writers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hw/osprey/stream_align.h"
#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {

template <class Writer>
class OspreyStreamParser {
 public:
  OspreyStreamParser(int group, DecoderContext context, std::span<Writer> writers, bool grid_checking = true)
      : grid_(group, grid_checking), decoder_(std::move(context), writers) {
    staged_.reserve(2 * kAlignChunk);
  }

  // Appends `bytes` and decodes every whole 2,048-byte chunk after its
  // grid check; a cut moves the next chunk's start to its resume point.
  void push_bytes(std::span<const uint8_t> bytes) {
    staged_.insert(staged_.end(), bytes.begin(), bytes.end());
    size_t pos = 0;
    while (staged_.size() - pos >= kAlignChunk) {
      const std::span<const uint8_t> c(staged_.data() + pos, kAlignChunk);
      if (const auto cut = grid_.check_chunk(c)) {
        decoder_.parse_words(c.data(), cut->end);
        pos += std::max<size_t>(cut->resume, 1);
        pos = std::min(pos, staged_.size());
      } else {
        decoder_.parse_words(c.data(), kAlignChunk);
        pos += kAlignChunk;
      }
    }
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(pos));
  }

  // The stream paused: decodes every whole word staged, proving the grid
  // first when it never was; 0 to 15 bytes stay.
  void flush() {
    const std::span<const uint8_t> s(staged_);
    size_t from = 0;
    if (!grid_.proven() && !s.empty()) {
      if (const auto cut = grid_.check_flush(s)) {
        decoder_.parse_words(s.data(), cut->end);
        from = std::min(cut->resume, s.size());
      }
    }
    const size_t whole = (s.size() - from) / kStreamWord * kStreamWord;
    decoder_.parse_words(s.data() + from, whole);
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(from + whole));
  }

  int64_t publish(bool now) { return decoder_.publish(now); }
  bool done() const { return decoder_.done(); }
  size_t staged() const { return staged_.size(); }
  const GridTracker& grid() const { return grid_; }
  StreamDecoder<Writer>& decoder() { return decoder_; }

 private:
  GridTracker grid_;
  StreamDecoder<Writer> decoder_;
  std::vector<uint8_t> staged_;
};

}  // namespace quarvel::hw::osprey
