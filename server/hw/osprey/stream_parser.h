// One Osprey lane's parser: stages the raw bytes a data core delivers,
// keeps them on the 16-byte word grid chunk by chunk and decodes them into
// the group's 18 writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hw/osprey/align_diagnostics.h"
#include "hw/osprey/stream_align.h"
#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {

template <class Writer>
class OspreyStreamParser {
 public:
  OspreyStreamParser(int group, DecoderContext context, std::span<Writer> writers, bool align_debug = false)
      : grid_(group), decoder_(std::move(context), writers) {
    if (align_debug) diagnostics_.emplace(group);
    staged_.reserve(2 * kAlignChunk);
  }

  // Decodes every whole 2,048-byte chunk of the staged bytes and `bytes`
  // after its grid check; a cut moves the next chunk's start to its resume
  // point. Chunks are read in place; only a tail under a chunk is staged.
  void push_bytes(std::span<const uint8_t> bytes) {
    if (diagnostics_) diagnostics_->record_read(bytes);
    skip(bytes);
    while (!staged_.empty()) {
      const size_t take = std::min(bytes.size(), kAlignChunk - staged_.size());
      staged_.insert(staged_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (staged_.size() < kAlignChunk) return;
      const size_t next = chunk(staged_.data());
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(std::min(next, kAlignChunk)));
      if (next > kAlignChunk) {
        skip_ = next - kAlignChunk;
        skip(bytes);
      }
    }
    while (bytes.size() >= kAlignChunk) {
      const size_t next = chunk(bytes.data());
      skip_ = next;
      skip(bytes);
    }
    staged_.assign(bytes.begin(), bytes.end());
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
  const std::optional<AlignDiagnostics>& diagnostics() const { return diagnostics_; }
  StreamDecoder<Writer>& decoder() { return decoder_; }

 private:
  // One chunk on the current grid, or up to the cut; the bytes it used.
  size_t chunk(const uint8_t* c) {
    if (const auto cut = grid_.check_chunk({c, kAlignChunk})) {
      decoder_.parse_words(c, cut->end);
      return std::max<size_t>(cut->resume, 1);
    }
    decoder_.parse_words(c, kAlignChunk);
    return kAlignChunk;
  }

  // A resume point beyond the bytes at hand: the rest is dropped from what comes next.
  void skip(std::span<const uint8_t>& bytes) {
    const size_t n = std::min(skip_, bytes.size());
    bytes = bytes.subspan(n);
    skip_ -= n;
  }

  GridTracker grid_;
  StreamDecoder<Writer> decoder_;
  size_t skip_ = 0;
  std::optional<AlignDiagnostics> diagnostics_;
  std::vector<uint8_t> staged_;
};

}  // namespace quarvel::hw::osprey
