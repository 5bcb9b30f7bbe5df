// Output-instruction programs of the pattern generator: the encoder that
// turns steps, loops and sample runs into instructions, and the player that
// previews a program as per-channel transitions without hardware.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quarvel::script::oci {

struct GeneratorProfile {
  uint64_t clock_hz = 125'000'000;
  uint64_t channels = 0;
  uint64_t groups = 0;
  uint64_t loop_levels = 3;
  uint64_t max_chunk = 57'500;
  uint64_t min_loop_spacing = 3;
  uint32_t repeat_bits = 28;
  uint32_t duration_bits = 9;
  uint32_t clock_divider_bits = 24;
  uint32_t min_voltage_mv = 1800;
  uint32_t max_voltage_mv = 3300;
};

// The profile every pattern run uses for a device of that many channels.
GeneratorProfile run_profile(uint64_t channels);

// Instructions the device memory holds per chunk; more can never be
// uploaded, so the encoder refuses to build them.
inline constexpr uint64_t kDeviceMaxInstructions = 230'000;

enum class Kind : uint8_t { step = 0, loop_end = 1, end_of_chunk = 2, pause = 3 };
inline constexpr uint8_t kNoSlot = 3;

struct OciInstruction {
  uint64_t low_mask = 0;
  uint64_t high_mask = 0;
  uint64_t duration = 0;
  uint64_t count = 0;
  uint8_t slot = kNoSlot;
  Kind kind = Kind::step;
  bool prescaled = false;
  bool operator==(const OciInstruction&) const = default;
};

OciInstruction step(uint64_t low, uint64_t high, uint64_t duration, bool prescaled);
OciInstruction loop_end(uint64_t count);
OciInstruction end_of_chunk();
OciInstruction pause();

struct SampleRun {
  uint8_t level = 0;
  int64_t count = 0;
};

struct LoopFrame {
  std::vector<OciInstruction> body;
  uint64_t preceding = 0;
  uint64_t count = 0;
  bool forever = false;
  bool marked = false;
  uint8_t level = 0;
};

struct GroupClock {
  bool enabled = false;
  uint64_t frequency = 0;
};

// A program that would not fit the device memory.
struct ChunkTooBig {
  uint64_t commands = 0;
  std::string text() const;
};

// Instructions the splitting of one step of `ticks` produces.
uint64_t split_count(int64_t ticks);
// Appends the split steps of one step of `ticks` (nothing below 1).
void append_split(std::vector<OciInstruction>& out, uint64_t low, uint64_t high, int64_t ticks);

// Loop counts the device's counters hold; 0 (forever) stays 0.
struct Clamped {
  uint64_t value = 0;
  bool limited = false;
};
Clamped clamp_count(const GeneratorProfile& profile, uint64_t count);

uint64_t encode_loop(LoopFrame frame, const GeneratorProfile& profile, std::vector<OciInstruction>& out);
uint64_t loop_size_estimate(uint64_t body, uint64_t preceding, uint64_t count, bool forever, uint64_t spacing);
uint64_t min_clock_frequency(const GeneratorProfile& profile);

class OciBuilder {
 public:
  explicit OciBuilder(const GeneratorProfile& profile);

  bool add_samples(uint64_t channel, uint8_t level, int64_t count);
  // Refuses a step whose splitting would take the program, together with
  // `pending` instructions held elsewhere (open loops), past the device memory.
  Result<void, ChunkTooBig> push_step(uint64_t low, uint64_t high, int64_t ticks, uint64_t pending = 0);
  Result<std::vector<OciInstruction>, ChunkTooBig> samples_to_steps(std::span<const uint8_t> idle) const;
  Result<void, ChunkTooBig> encode_sample_chunk(std::span<const uint8_t> idle);
  uint64_t predict_sample_chunk(std::span<const uint8_t> idle) const;
  // Empties the program and every channel's runs for the next chunk.
  void clear_chunk();

  std::vector<OciInstruction>& program() { return program_; }
  const std::vector<OciInstruction>& program() const { return program_; }
  const GeneratorProfile& profile() const { return profile_; }
  int64_t total(uint64_t channel) const { return totals_[channel]; }
  uint64_t repeat = 1;

 private:
  struct Edge {
    int64_t at;
    uint32_t channel;
    uint8_t level;
  };
  // Initial masks, sorted transitions and the end of the longest channel.
  struct Plan {
    uint64_t low = 0, high = 0;
    std::vector<Edge> edges;
    int64_t end = 0;
  };
  Plan plan(std::span<const uint8_t> idle) const;
  static uint64_t plan_count(const Plan& plan);

  GeneratorProfile profile_;
  std::vector<OciInstruction> program_;
  std::vector<std::vector<SampleRun>> runs_;
  std::vector<int64_t> totals_;
};

struct Transition {
  int64_t at = 0;
  bool level = false;
  bool operator==(const Transition&) const = default;
};
using ChannelTransitions = std::vector<std::vector<Transition>>;

struct SimulateArgs {
  std::span<const OciInstruction> program;
  std::span<const uint8_t> io_types;
  std::span<const GroupClock> clocks;
  int64_t window = 0;
  uint64_t sample_rate = 1;
  // Ticks played before this chunk: sample positions come from cumulative
  // ticks, so steps shorter than a sample still move time on.
  uint64_t tick_origin = 0;
  const std::atomic<bool>* abort = nullptr;
};

struct Simulation {
  ChannelTransitions channels;
  uint64_t played_ticks = 0;
};

inline constexpr uint64_t kVisitBudget = 8'000'000;
inline constexpr uint8_t kFloat = 3;

Simulation simulate_chunk(const GeneratorProfile& profile, const SimulateArgs& args);

// Samples covered by `ticks` of the generator clock at `rate`, truncated and
// saturated to the i64 range.
int64_t ticks_to_samples(uint64_t ticks, uint64_t rate, uint64_t clock_hz);

struct ChunkView {
  std::span<const OciInstruction> program;
  std::span<const uint8_t> io_types;
  std::span<const uint8_t> idle_levels;
  std::span<const uint32_t> voltages;
  std::span<const GroupClock> clocks;
};

class PreviewSink {
 public:
  PreviewSink(const GeneratorProfile& profile, uint64_t sample_rate, int64_t window);
  void append_chunk(const ChunkView& chunk, const std::atomic<bool>* abort = nullptr);

  const ChannelTransitions& channels() const { return channels_; }
  ChannelTransitions take_channels() { return std::move(channels_); }
  int64_t filled() const { return filled_; }
  int64_t window() const { return window_; }
  uint64_t sample_rate() const { return rate_; }

 private:
  GeneratorProfile profile_;
  uint64_t rate_;
  int64_t window_;
  int64_t filled_ = 0;
  uint64_t ticks_ = 0;
  ChannelTransitions channels_;
};

}  // namespace quarvel::script::oci
