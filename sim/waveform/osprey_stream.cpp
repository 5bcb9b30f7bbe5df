/*
 * Generates a core's test samples and packs them into a stream of 16-byte words. Both the expected
 * traces and the encoded stream take their samples from osprey_levels, so one can be checked
 * against the other. OspreyWordSource remembers its position, last sample and sync level between
 * calls, so a stream can be drawn in pieces.
 */
#include "sim/waveform/osprey_stream.h"

#include <algorithm>
#include <cstring>

namespace quarvel::sim {

// Returns 18 bits, bank B in the upper nine. Each core starts 1000 positions further on, so core 2
// begins at 2000. Sparse keeps bits 6 to 8 of each bank, that is 6 to 8 and 15 to 17.
uint32_t osprey_levels(uint32_t core, uint64_t s, bool sparse) {
  const uint64_t shift = 1000 * uint64_t{core};
  // Bank B runs the waveform four times slower, from elsewhere in it.
  const uint32_t b = TestWaveform::levels(s / 4 + 5000 + shift);
  if (sparse) return (b & 0x1C0) << 9 | (TestWaveform::levels(s + shift) & 0x1C0);
  return (b & 0x1FF) << 9 | (TestWaveform::levels(s + shift) & 0x1FF);
}

std::vector<ChannelTrace> osprey_traces(uint32_t core, uint64_t first, uint64_t length, bool sparse) {
  std::vector<ChannelTrace> out(kOspreyCoreChannels);
  if (length == 0) return out;
  uint32_t last = osprey_levels(core, first, sparse);
  for (uint32_t k = 0; k < kOspreyCoreChannels; ++k) out[k].start = (last >> k) & 1;
  for (uint64_t i = 1; i < length; ++i) {
    const uint32_t now = osprey_levels(core, first + i, sparse);
    // Visits just the changed channels by clearing the lowest set bit: a diff of 0b101 adds i,
    // counted from `first`, to channels 0 and 2.
    for (uint32_t diff = now ^ last; diff; diff &= diff - 1) out[__builtin_ctz(diff)].changes.push_back(i);
    last = now;
  }
  return out;
}

void encode_data_word(const uint32_t samples[7], uint8_t out[16]) {
  uint64_t lo = 0, hi = 0;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint64_t v = samples[i] & 0x3FFFF;
    const uint32_t bit = 18 * i;
    if (bit + 18 <= 64) lo |= v << bit;
    else if (bit >= 64) hi |= v << (bit - 64);
    else {
      // Only sample 3 straddles the halves: it starts at bit 54, so its low 10 bits go into lo and
      // its upper 8 into hi.
      lo |= v << bit;
      hi |= v >> (64 - bit);
    }
  }
  // The top two bits carry the word's kind; zero means data, and control words put their kind
  // there.
  hi &= ~(uint64_t{3} << 62);
  std::memcpy(out, &lo, 8);
  std::memcpy(out + 8, &hi, 8);
}

void encode_control_word(uint8_t kind, uint32_t value, uint8_t out[16]) {
  std::memset(out, 0, 16);
  out[0] = static_cast<uint8_t>(value);
  if (kind == 1) {
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
  }
  out[15] = static_cast<uint8_t>(kind << 6);
}

// Stops only between rounds, so the output may exceed `bytes` by a few words and the last data
// word may run up to six samples past `until`.
void OspreyWordSource::append(std::vector<uint8_t>& out, size_t bytes, uint64_t until) {
  const size_t goal = bytes > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + bytes;
  uint8_t w[16];
  while (out.size() < goal && next_ <= until) {
    // After the first data word, an unchanged stretch of whole words before the trigger's word: one idle word.
    uint64_t run = 0;
    // The cap is the largest count that fits an idle word's three value bytes.
    while (started_ && run < 0xFFFFFF) {
      const uint64_t from = next_ + 7 * run;
      if (from + 7 > until || (trigger_ >= from && trigger_ < from + 7)) break;
      bool same = true;
      for (uint64_t i = 0; i < 7 && same; ++i)
        same = osprey_levels(core_, from + i, sparse_) == last_ &&
               osprey_sync_level(sync_half_period_, from + i) == sync_level_;
      if (!same) break;
      ++run;
    }
    if (run > 0) {
      encode_control_word(1, static_cast<uint32_t>(run), w);
      out.insert(out.end(), w, w + 16);
      // With next_ at 70 and a run of 3, the idle word stands for samples 70 to 90 and the data
      // word below starts at 91.
      next_ += 7 * run;
    }
    if (trigger_ >= next_ && trigger_ < next_ + 7) {
      // The set bit gives the place within the coming data word: a trigger at 73 with next_ at 70
      // sets bit 3.
      encode_control_word(2, 1u << (trigger_ - next_), w);
      out.insert(out.end(), w, w + 16);
    }
    uint32_t sync = 0;
    for (uint32_t i = 0; i < 7; ++i) sync |= uint32_t{osprey_sync_level(sync_half_period_, next_ + i)} << i;
    // A sync word is needed only if one of the seven levels differs from the held one; the last of
    // them is then held.
    if (sync != (sync_level_ ? 0x7Fu : 0u)) {
      encode_control_word(3, sync, w);
      out.insert(out.end(), w, w + 16);
      sync_level_ = (sync >> 6) & 1;
    }
    uint32_t samples[7];
    for (uint32_t i = 0; i < 7; ++i) samples[i] = osprey_levels(core_, next_ + i, sparse_);
    last_ = samples[6];
    started_ = true;
    encode_data_word(samples, w);
    out.insert(out.end(), w, w + 16);
    next_ += 7;
  }
}

}  // namespace quarvel::sim
