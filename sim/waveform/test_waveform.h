// The known signal the simulated devices capture: nine channels, CH1 to CH8
// square waves of different periods and CH9 an idle-high serial line that
// sends a short burst of bytes now and then. Tests rebuild the same levels
// to compare a capture with it sample for sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel::sim {

class TestWaveform {
 public:
  static constexpr uint32_t kChannels = 9;
  // Half periods of CH1..CH8 in samples.
  static constexpr uint64_t kHalfPeriods[8] = {3, 5, 8, 13, 50, 200, 1000, 4096};
  static constexpr uint64_t kBurstEvery = 20000;  // CH9: one burst per this many samples
  static constexpr uint64_t kBitSamples = 10;     // 8N1 at this many samples per bit
  static constexpr uint8_t kBurst[4] = {0x51, 0x76, 0x55, 0xA3};

  // Bit k of the result is channel k at sample s.
  static uint32_t levels(uint64_t s);
  static bool serial_level(uint64_t s);
};

// One channel over a stretch of the waveform: its level at the stretch's
// first sample and the positions (from that sample) where it changes.
struct ChannelTrace {
  bool start = false;
  std::vector<uint64_t> changes;
  bool operator==(const ChannelTrace&) const = default;
};
// Every channel over [first, first + length).
std::vector<ChannelTrace> expected_traces(uint64_t first, uint64_t length);

// One trigger step as the device's engine holds it: the channels it looks
// at and the levels it wants on them.
struct TriggerStepMatch {
  uint32_t care = 0;
  uint32_t levels = 0;
};

// The step words of a nine-channel engine as level conditions.
std::vector<TriggerStepMatch> decode_step_words(const std::vector<uint64_t>& words);
// The same for an engine of `channels` channels whose high levels start at
// bit `high_shift` and don't-care flags at `dont_care_shift`.
std::vector<TriggerStepMatch> decode_step_words(const std::vector<uint64_t>& words, uint32_t high_shift,
                                                uint32_t dont_care_shift, uint32_t channels);
// The first sample at or after `from` where the steps have matched in turn,
// each at a later sample than the one before; `from` itself without steps.
uint64_t find_trigger(const std::vector<TriggerStepMatch>& steps, uint64_t from, uint64_t limit = UINT64_MAX);

// Where a simulated device's stream begins and where its trigger fires, in
// waveform samples, once armed at `armed_from` with these step words: the
// device keeps `pre_buffer` samples before the trigger. Without steps the
// Heron fires at once and the Egret after a short pre-trigger fill.
struct StreamPlan {
  uint64_t first = 0;
  uint64_t trigger = 0;
  bool fires = false;
};
inline constexpr uint64_t kEgretFill = 64;
StreamPlan heron_stream_plan(const std::vector<uint64_t>& step_words, uint64_t armed_from, uint64_t pre_buffer);
StreamPlan egret_stream_plan(const std::vector<uint64_t>& step_words, uint64_t armed_from, uint64_t pre_buffer);

}  // namespace quarvel::sim
