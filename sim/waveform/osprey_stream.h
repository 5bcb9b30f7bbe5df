// The Osprey's side of the test waveform: the 18 channels of each data core
// and the 16-byte stream words a core sends for them (7 samples of 18 bits
// per data word, idle words over unchanged stretches, a trigger word before
// the word that holds the trigger sample).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

inline constexpr uint32_t kOspreyCoreChannels = 18;

// Bit k is channel k of core `core` at waveform sample s. `sparse` keeps
// only the slow channels moving (long unchanged stretches).
uint32_t osprey_levels(uint32_t core, uint64_t s, bool sparse = false);
// Every channel of a core over [first, first + length).
std::vector<ChannelTrace> osprey_traces(uint32_t core, uint64_t first, uint64_t length, bool sparse = false);

// One data core's words from waveform sample `first`, the trigger word before
// the word holding `trigger` (none when it is UINT64_MAX).
class OspreyWordSource {
 public:
  OspreyWordSource(uint32_t core, uint64_t first, uint64_t trigger, bool sparse = false)
      : core_(core), next_(first), trigger_(trigger), sparse_(sparse) {}
  // The output-instruction sync level as a square wave: sample s is high when
  // (s / half_period) is odd (0: always low, no sync words). A sync word
  // precedes each data word whose levels differ from the last one sent.
  void set_sync(uint64_t half_period) { sync_half_period_ = half_period; }
  // Appends whole words until the stream has covered sample `until` or
  // `bytes` bytes were appended.
  void append(std::vector<uint8_t>& out, size_t bytes, uint64_t until = UINT64_MAX);
  uint64_t next_sample() const { return next_; }

 private:
  uint32_t core_;
  uint64_t next_;
  uint64_t trigger_;
  bool sparse_;
  bool started_ = false;
  uint32_t last_ = 0;
  uint64_t sync_half_period_ = 0;
  bool sync_level_ = false;
};

// The sync level of `set_sync` at waveform sample s.
inline bool osprey_sync_level(uint64_t half_period, uint64_t s) { return half_period && (s / half_period) & 1; }

// A stream word from its 7 samples; the control words.
void encode_data_word(const uint32_t samples[7], uint8_t out[16]);
void encode_control_word(uint8_t kind, uint32_t value, uint8_t out[16]);

}  // namespace quarvel::sim
