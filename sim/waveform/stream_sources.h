// The sample streams the simulated devices send, made from the test
// waveform: the Heron's 2-byte run-length words and the Egret's 16-byte
// frames of twelve 10-bit samples. Samples from `trigger` on carry the
// trigger mark. The first word or sample of a stream is waveform sample
// `first`. A channel mask leaves the other channels low (a quieter stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel::sim {

class HeronWordSource {
 public:
  HeronWordSource(uint64_t first, uint64_t trigger, uint32_t mask = 0x1FF)
      : next_(first), trigger_(trigger), mask_(mask) {}
  // Appends whole words, at least `bytes` bytes.
  void append(std::vector<uint8_t>& out, size_t bytes);
  uint64_t next_sample() const { return next_; }

 private:
  uint64_t next_;
  uint64_t trigger_;
  uint32_t mask_;
  uint64_t last_ = 0;  // the sample of the last word
  uint32_t last_levels_ = 0;
  bool started_ = false;
};

class EgretFrameSource {
 public:
  EgretFrameSource(uint64_t first, uint64_t trigger, uint32_t mask = 0x1FF)
      : next_(first), trigger_(trigger), mask_(mask) {}
  // Appends whole frames, at least `bytes` bytes.
  void append(std::vector<uint8_t>& out, size_t bytes);
  uint64_t next_sample() const { return next_; }

 private:
  uint64_t next_;
  uint64_t trigger_;
  uint32_t mask_;
  uint16_t last_ = 0xFFFF;  // the last sample sent, with its mark
};

// The Plover's 8-byte frames of ten 5-bit samples (CH1..CH4 and the
// trigger flag); a frame's first sample skips 10 r samples of unchanged
// levels, with r in bits 0-6 of its last byte and bit 7 the frame marker.
class PloverFrameSource {
 public:
  PloverFrameSource(uint64_t first, uint64_t trigger, uint32_t mask = 0x0F)
      : next_(first), trigger_(trigger), mask_(mask) {}
  // Appends whole frames, at least `bytes` bytes.
  void append(std::vector<uint8_t>& out, size_t bytes);
  uint64_t next_sample() const { return next_; }

 private:
  uint8_t at(uint64_t s) const;
  uint64_t next_;
  uint64_t trigger_;
  uint32_t mask_;
  int last_ = -1;  // the last sample sent, with its flag
};

// One frame from its twelve samples (levels | 0x200 for the mark).
void encode_egret_frame(const uint16_t samples[12], uint8_t repeat, uint8_t out[16]);

}  // namespace quarvel::sim
