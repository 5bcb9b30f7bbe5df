/*
 * Plays an instruction program in software and records, per channel, the sample positions where
 * its level changes. Clock channels are filled in first and withdrawn from the steps; then a small
 * interpreter follows marks and loop ends while adding up ticks. Positions are derived from the
 * running tick total, so rounding does not build up from step to step. The preview sink chains
 * chunks by handing its tick total to the next simulation and shifting the result by what is
 * already filled. The window, a visit budget and the abort flag bound the work.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "script/oci/oci.h"

namespace quarvel::script::oci {

namespace {
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
// How often the long loops look at the abort flag.
constexpr uint64_t kPollEvery = 4096;

// Relaxed order is enough, because no other data is read on the strength of the flag.
bool aborted(const std::atomic<bool>* abort) { return abort && abort->load(std::memory_order_relaxed); }
}  // namespace

int64_t ticks_to_samples(uint64_t ticks, uint64_t rate, uint64_t clock_hz) {
  if (clock_hz == 0) return 0;
  // The product of two 64-bit values fits in 128 bits, so only the quotient needs a limit.
  unsigned __int128 v = static_cast<unsigned __int128>(ticks) * rate / clock_hz;
  return v > static_cast<unsigned __int128>(kI64Max) ? kI64Max : static_cast<int64_t>(v);
}

Simulation simulate_chunk(const GeneratorProfile& profile, const SimulateArgs& a) {
  Simulation sim;
  const uint64_t channels = profile.channels;
  sim.channels.resize(channels);
  const int64_t window = a.window;
  // The lists are already sized, so callers can still index every channel after this early return.
  if (window <= 0) return sim;
  const uint64_t rate = std::max<uint64_t>(1, a.sample_rate);

  // Channels a step may drive: an io type that is not float, up to 128.
  std::array<uint64_t, 2> drivable{0, 0};
  for (uint64_t c = 0; c < channels && c < 128; ++c)
    if (c < a.io_types.size() && a.io_types[c] != kFloat) drivable[c / 64] |= uint64_t{1} << (c % 64);

  for (size_t k = 0; k < a.clocks.size(); ++k) {
    const GroupClock& clock = a.clocks[k];
    // The clock output is the ninth channel of its group: 8 for group 0, 17 for group 1.
    uint64_t c = 9 * k + 8;
    if (!clock.enabled || c >= channels || clock.frequency == 0 || c >= a.io_types.size() ||
        a.io_types[c] == kFloat)
      continue;
    // The clock owns this channel now; leaving the bit set would mix step changes into its list.
    if (c < 128) drivable[c / 64] &= ~(uint64_t{1} << (c % 64));
    uint64_t period = rate / clock.frequency;
    // A period of 2 is the shortest that shows both levels, one sample each. Faster clocks are
    // drawn at that period.
    if (period < 3) period = 2;
    const int64_t p = static_cast<int64_t>(std::min<uint64_t>(period, static_cast<uint64_t>(kI64Max)));
    const int64_t half = p / 2;
    auto& out = sim.channels[c];
    uint64_t polls = 0;
    // Stopping at the maximum instead of overflowing also ends the loop, since no window exceeds
    // it.
    for (int64_t t = 0; t < window; t = t > kI64Max - p ? kI64Max : t + p) {
      if (++polls % kPollEvery == 0 && aborted(a.abort)) break;
      out.push_back({t, false});
      int64_t rise = t > window - half ? window : t + half;
      if (rise < window) out.push_back({rise, true});
    }
  }

  struct Open {
    bool open = false;
    bool loaded = false;
    size_t start = 0;
    uint64_t left = 0;
  };
  std::vector<Open> slots(profile.loop_levels);
  std::vector<uint8_t> stack;
  const int64_t origin = ticks_to_samples(a.tick_origin, rate, profile.clock_hz);
  uint64_t ticks = a.tick_origin;
  int64_t t = 0;
  uint64_t prev_low = 0, prev_high = 0;
  const auto& program = a.program;
  size_t pc = 0;
  for (uint64_t visits = 0; pc < program.size() && visits < kVisitBudget; ++visits) {
    if (visits % kPollEvery == kPollEvery - 1 && aborted(a.abort)) break;
    const OciInstruction& ins = program[pc];
    // Jumping back lands on the marked instruction again. Its slot is still open then, so it is
    // not pushed twice. Unmarked instructions carry kNoSlot, which lies outside the default three
    // levels.
    if (ins.slot < slots.size() && !slots[ins.slot].open) {
      slots[ins.slot] = {true, false, pc, 0};
      stack.push_back(ins.slot);
    }
    if (ins.kind == Kind::end_of_chunk) break;
    if (ins.kind == Kind::loop_end) {
      if (stack.empty()) break;
      Open& loop = slots[stack.back()];
      // The counter is loaded on the first arrival. With a count of 2 the first arrival jumps back
      // and the second closes the loop, so the body plays twice. Closing the slot lets an
      // enclosing loop open it afresh on its next pass.
      if (!loop.loaded) {
        loop.left = ins.count;
        loop.loaded = true;
      }
      bool jump = true;
      if (ins.count != 0) {
        uint64_t before = loop.left;
        loop.left = before > 0 ? before - 1 : 0;
        if (before <= 1) {
          loop.open = false;
          loop.loaded = false;
          stack.pop_back();
          jump = false;
        }
      }
      if (jump) {
        pc = loop.start;
        continue;
      }
    } else if (ins.kind == Kind::step) {
      // The drivable bits cover existing channels alone, which keeps the channel indexes below in
      // range.
      uint64_t changed_low = (prev_low ^ ins.low_mask) & drivable[0];
      uint64_t changed_high = (prev_high ^ ins.high_mask) & drivable[1];
      while (changed_low) {
        int n = std::countr_zero(changed_low);
        // Clears the lowest set bit, so the loop runs once per changed channel.
        changed_low &= changed_low - 1;
        sim.channels[n].push_back({t, ((ins.low_mask >> n) & 1) != 0});
      }
      while (changed_high) {
        int n = std::countr_zero(changed_high);
        changed_high &= changed_high - 1;
        sim.channels[64 + n].push_back({t, ((ins.high_mask >> n) & 1) != 0});
      }
      uint64_t d = ins.prescaled ? ins.duration << profile.duration_bits : ins.duration;
      sim.played_ticks += d;
      ticks = ticks > std::numeric_limits<uint64_t>::max() - d ? std::numeric_limits<uint64_t>::max() : ticks + d;
      // The difference of two totals gives the position within this chunk. At a tenth of the
      // clock, an origin of 15 ticks is sample 1 and a total of 20 is sample 2, so t is 1.
      t = ticks_to_samples(ticks, rate, profile.clock_hz) - origin;
      prev_low = ins.low_mask;
      prev_high = ins.high_mask;
    }
    ++pc;
    if (t >= window) break;
  }
  for (auto& list : sim.channels) {
    // Positions in a list do not decrease, so everything from the first one past the window can
    // go.
    auto end = std::find_if(list.begin(), list.end(), [&](const Transition& tr) { return tr.at >= window; });
    list.erase(end, list.end());
  }
  return sim;
}

PreviewSink::PreviewSink(const GeneratorProfile& profile, uint64_t sample_rate, int64_t window)
    : profile_(profile), rate_(std::max<uint64_t>(1, sample_rate)), window_(std::max<int64_t>(1, window)),
      channels_(profile.channels) {}

void PreviewSink::append_chunk(const ChunkView& chunk, const std::atomic<bool>* abort) {
  SimulateArgs args;
  args.program = chunk.program;
  args.io_types = chunk.io_types;
  args.clocks = chunk.clocks;
  // Once the window is full this is 0, and further chunks add neither transitions nor ticks.
  args.window = window_ - filled_;
  args.sample_rate = rate_;
  args.tick_origin = ticks_;
  args.abort = abort;
  Simulation sim = simulate_chunk(profile_, args);
  for (size_t c = 0; c < sim.channels.size() && c < channels_.size(); ++c) {
    auto& dst = channels_[c];
    auto& src = sim.channels[c];
    if (filled_ != 0)
      for (Transition& tr : src) tr.at += filled_;
    if (dst.empty()) {
      dst = std::move(src);
    } else {
      dst.insert(dst.end(), src.begin(), src.end());
    }
  }
  ticks_ = ticks_ > std::numeric_limits<uint64_t>::max() - sim.played_ticks ? std::numeric_limits<uint64_t>::max()
                                                                            : ticks_ + sim.played_ticks;
  // The lower bound keeps the filled length from shrinking, and the upper one stops it at the
  // window even if the last step ran past it.
  filled_ = std::clamp<int64_t>(ticks_to_samples(ticks_, rate_, profile_.clock_hz), filled_, window_);
}

}  // namespace quarvel::script::oci
