/*
 * Packs samples of the test waveform into the byte formats of three simulated devices. Each append
 * walks on from next_, folds unchanged stretches into a count and pushes whole words or frames
 * until the requested size is reached, so it may overshoot by part of one. Position and last
 * levels persist between calls, which makes successive appends one continuous stream.
 */
#include "sim/waveform/stream_sources.h"

#include <cstring>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

void HeronWordSource::append(std::vector<uint8_t>& out, size_t bytes) {
  const size_t goal = out.size() + bytes;
  while (out.size() < goal) {
    const uint64_t s = next_++;
    const uint32_t c = TestWaveform::levels(s) & mask_;
    // The count has six bits, so a word is forced after 63 samples even without a change. The
    // trigger sample forces one too, so that the mark begins exactly there.
    const bool word = !started_ || c != last_levels_ || s - last_ >= 63 || s == trigger_;
    if (!word) continue;
    const uint64_t count = started_ ? s - last_ : 1;
    started_ = true;
    last_ = s;
    last_levels_ = c;
    out.push_back(static_cast<uint8_t>((s >= trigger_ ? 0x80 : 0) | ((c >> 2) & 0x7F)));
    // Levels 0x105, 5 samples after the last word and before the trigger, give the bytes 0x41 and
    // 0x45.
    out.push_back(static_cast<uint8_t>((c & 3) << 6 | count));
  }
}

void encode_egret_frame(const uint16_t samples[12], uint8_t repeat, uint8_t out[16]) {
  uint64_t lo = 0, hi = 0;
  for (int k = 0; k < 6; ++k) lo |= static_cast<uint64_t>(samples[k] & 0x3FF) << (10 * k);
  // hi starts at frame bit 56, so sample 6 sits at its bit 4 and sample 11 ends at its bit 63.
  for (int k = 6; k < 12; ++k) hi |= static_cast<uint64_t>(samples[k] & 0x3FF) << (10 * k - 56);
  // Sample 5 ends at bit 59 and sample 6 begins at bit 60: byte 7 is shared.
  lo |= (static_cast<uint64_t>(samples[6] & 0x3FF) << 60);
  std::memcpy(out, &lo, 8);
  uint8_t tail[8];
  std::memcpy(tail, &hi, 8);
  out[7] = static_cast<uint8_t>(out[7] | tail[0]);
  std::memcpy(out + 8, tail + 1, 7);
  out[15] = static_cast<uint8_t>(0x80 | (repeat & 0x7F));
}

void EgretFrameSource::append(std::vector<uint8_t>& out, size_t bytes) {
  const size_t goal = out.size() + bytes;
  while (out.size() < goal) {
    // Samples that repeat the last one may be left out in runs of twelve.
    auto sample_at = [&](uint64_t s) {
      return static_cast<uint16_t>((TestWaveform::levels(s) & mask_) | (s >= trigger_ ? 0x200 : 0));
    };
    uint8_t repeat = 0;
    while (repeat < 127) {
      bool same = true;
      // The initial last_ of 0xFFFF matches no ten-bit sample, so a stream's first frame has
      // repeat 0. The mark changes the sample value, so a skipped run cannot contain the trigger's
      // first sample.
      for (uint64_t k = 0; k < 12 && same; ++k) same = sample_at(next_ + 12 * repeat + k) == last_;
      if (!same) break;
      ++repeat;
    }
    next_ += 12 * uint64_t{repeat};
    uint16_t v[12];
    for (int k = 0; k < 12; ++k) v[k] = sample_at(next_ + k);
    next_ += 12;
    last_ = v[11];
    uint8_t f[16];
    encode_egret_frame(v, repeat, f);
    out.insert(out.end(), f, f + 16);
  }
}

uint8_t PloverFrameSource::at(uint64_t s) const {
  return static_cast<uint8_t>((TestWaveform::levels(s) & mask_ & 0x0F) | (s >= trigger_ ? 0x10 : 0));
}

void PloverFrameSource::append(std::vector<uint8_t>& out, size_t bytes) {
  const size_t target = out.size() + bytes;
  while (out.size() < target) {
    uint64_t run = 0;
    if (last_ >= 0)
      while (run < 1270 && at(next_ + run) == last_) ++run;
    // A run of 37 gives repeat 3: 30 samples are skipped and the other 7 open the frame. The 1270
    // cap keeps repeat within seven bits.
    const uint64_t repeat = run / 10;
    next_ += 10 * repeat;
    uint64_t bits = 0;
    for (int k = 0; k < 10; ++k) {
      const uint8_t v = at(next_++);
      bits |= uint64_t{v} << (5 * k);
      last_ = v;
    }
    for (int k = 0; k < 7; ++k) out.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    out.push_back(static_cast<uint8_t>(0x80 | repeat));
  }
}

}  // namespace quarvel::sim
