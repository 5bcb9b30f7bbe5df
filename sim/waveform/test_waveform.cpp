/*
 * Computes the waveform's levels purely from the sample number, so streams and expected captures
 * agree without shared state. On top of that it lists level changes over a window, turns step
 * words into care and level masks, and searches for the sample where they fire. The stream plans
 * combine the last two to place a stream's start before its trigger.
 */
#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

bool TestWaveform::serial_level(uint64_t s) {
  const uint64_t in_burst = s % kBurstEvery;
  // Sample 25 is bit 2, which is slot 2 of byte 0: bit 1 of 0x51, so low. The four bytes fill 400
  // samples; the line stays high for the rest of the period.
  const uint64_t bit = in_burst / kBitSamples;
  const uint64_t byte = bit / 10;
  if (byte >= sizeof kBurst) return true;
  const uint64_t slot = bit % 10;
  if (slot == 0) return false;  // start bit
  if (slot == 9) return true;   // stop bit
  return (kBurst[byte] >> (slot - 1)) & 1;
}

uint32_t TestWaveform::levels(uint64_t s) {
  uint32_t c = 0;
  for (uint32_t k = 0; k < 8; ++k) c |= static_cast<uint32_t>((s / kHalfPeriods[k]) & 1) << k;
  return c | static_cast<uint32_t>(serial_level(s)) << 8;
}

std::vector<ChannelTrace> expected_traces(uint64_t first, uint64_t length) {
  std::vector<ChannelTrace> out(TestWaveform::kChannels);
  uint32_t last = TestWaveform::levels(first);
  for (uint32_t k = 0; k < TestWaveform::kChannels; ++k) out[k].start = (last >> k) & 1;
  for (uint64_t p = 1; p < length; ++p) {
    const uint32_t c = TestWaveform::levels(first + p);
    // Clearing the lowest set bit visits just the channels that changed, and p rises, so each list
    // stays sorted.
    for (uint32_t diff = c ^ last; diff; diff &= diff - 1) out[__builtin_ctz(diff)].changes.push_back(p);
    last = c;
  }
  return out;
}

std::vector<TriggerStepMatch> decode_step_words(const std::vector<uint64_t>& words) {
  return decode_step_words(words, 32, 41, 9);
}

std::vector<TriggerStepMatch> decode_step_words(const std::vector<uint64_t>& words, uint32_t high_shift,
                                                uint32_t dont_care_shift, uint32_t channels) {
  const uint32_t mask = (1u << channels) - 1;
  std::vector<TriggerStepMatch> out;
  for (uint64_t w : words) {
    const uint32_t dont_care = static_cast<uint32_t>(w >> dont_care_shift) & mask;
    // A don't-care channel may still have its high bit set here; find_trigger masks both sides
    // with care.
    out.push_back({~dont_care & mask, static_cast<uint32_t>(w >> high_shift) & mask});
  }
  return out;
}

uint64_t find_trigger(const std::vector<TriggerStepMatch>& steps, uint64_t from, uint64_t limit) {
  size_t i = 0;
  for (uint64_t s = from; s < limit; ++s) {
    if (i == steps.size()) return s;
    const uint32_t c = TestWaveform::levels(s);
    if ((c & steps[i].care) == (steps[i].levels & steps[i].care)) {
      // One sample satisfies at most one step, and a mismatch does not reset i. For CH1 low then
      // high from sample 0, the steps match at 0 and 3, so 3 is returned.
      if (++i == steps.size()) return s;
    }
  }
  return limit;
}

namespace {
constexpr uint64_t kSearch = 100000000;
}

StreamPlan heron_stream_plan(const std::vector<uint64_t>& step_words, uint64_t armed_from, uint64_t pre_buffer) {
  if (step_words.empty()) return {armed_from, armed_from, true};
  const uint64_t t = find_trigger(decode_step_words(step_words), armed_from, armed_from + kSearch);
  // find_trigger returns its limit when the steps never complete; the default plan then has fires
  // false.
  if (t >= armed_from + kSearch) return {};
  // The start is held at sample 1 or later: a trigger at 3 with a pre_buffer of 10 leaves only two
  // samples before it.
  return {t > pre_buffer ? std::max<uint64_t>(t - pre_buffer, 1) : 1, t, true};
}

StreamPlan egret_stream_plan(const std::vector<uint64_t>& step_words, uint64_t armed_from, uint64_t pre_buffer) {
  if (step_words.empty()) return {armed_from, armed_from + kEgretFill, true};
  const uint64_t t = find_trigger(decode_step_words(step_words), armed_from, armed_from + kSearch);
  if (t >= armed_from + kSearch) return {};
  // A trigger at 1000 with a pre_buffer of 100 starts the stream at 836.
  const uint64_t back = pre_buffer + kEgretFill;
  return {t > back ? t - back : 1, t, true};
}

}  // namespace quarvel::sim
