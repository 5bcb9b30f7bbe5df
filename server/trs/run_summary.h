// Summaries of runs of consecutive chunks, so that a measurement over a long
// window adds up whole runs instead of decoding each of their entries. What
// a run gives depends on the edges before it only through its first two
// edges, which are kept as they are; everything else counts from its third
// edge on. A run's summary is made by whoever asks for it first (a reader,
// or a filler in the background) and kept with the chunks: the writer, on
// the capture's hot path, never pays for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "trs/trs_chunk.h"

namespace quarvel {

__extension__ typedef unsigned __int128 uint128;

inline constexpr size_t kRunChunks = 16;

struct RunEdge {
  uint64_t sample = 0;
  bool rising = false;
};

// The stretches that end in one kind of edge and follow an edge of the
// other kind: pulses.
struct RunPulses {
  int64_t longest = 0;
  int64_t shortest = std::numeric_limits<int64_t>::max();  // of those longer than 0
  int64_t sum = 0;
  uint64_t count = 0;
};

// The periods from an edge to the second edge after it that close at edges
// of one parity of their index in the run.
struct RunPeriods {
  uint64_t count = 0;  // those longer than 0
  int64_t shortest = std::numeric_limits<int64_t>::max();
  int64_t longest = 0;
  // The smallest and largest duty ratio high / length, each rounded as the
  // plain reading rounds it (rounding keeps their order).
  double duty_min = std::numeric_limits<double>::infinity();
  double duty_max = 0;
  uint128 inverse_sum = 0;  // of inverse_length(length)
};

struct RunSummary {
  uint64_t entries = 0;  // the stored initial level included
  uint64_t edges = 0;
  RunEdge first[2];  // the first two edges
  RunEdge last[2];   // the last two edges, the last one second
  // From the third edge on.
  uint64_t rising = 0;
  int64_t high_between = 0, low_between = 0;  // stretches ending in a falling, a rising edge
  RunPulses high, low;
  RunPeriods periods[2];  // closing at an even, an odd index
};

// round(2^64 / length) for a length above 0: the fixed-point inverse in
// which the frequencies of periods are summed, exactly and in any order.
uint128 inverse_length(uint64_t length);

// What a summariser gathers: every field, or for a reader that asks for
// no periods all but them, or only the counts, the first and last edges and
// the between sums. Fields not gathered keep their initial values.
enum class RunFields : uint8_t { all, no_periods, levels };

// Gathers consecutive chunks, in order: a run's, or any span of them.
class RunSummariser {
 public:
  // `vector`: stretches of alternating edges read four at a time (AVX2).
  explicit RunSummariser(RunFields fields = RunFields::all, bool vector = vector_available());
  static bool vector_available();
  // `opens_store`: the chunk's first entry is the stored initial level.
  void add(const TrsChunk& chunk, bool opens_store);
  const RunSummary& summary();

  static constexpr size_t kBlock = 512;       // entries decoded at a time
  static constexpr size_t kSmallLengths = 256;  // period lengths counted, their inverses summed at the end

 private:
  void add_edges(uint64_t* at, const uint8_t* rising, size_t n, bool alternating);
  template <bool Pulses, bool Periods>
  void add_edges_as(uint64_t* at, const uint8_t* rising, size_t n, bool alternating);
  RunFields fields_;
  bool vector_;
  RunSummary s_;
  // Periods of each length below kSmallLengths, by parity, in two tables
  // that keep two counts apart; cleared only when periods are gathered.
  uint64_t small_[2][kSmallLengths];
  uint64_t small_copy_[2][kSmallLengths];
};

// The place of one run's summary. Readers fill it without a lock: the
// first to install its summary wins, any other drops its own copy.
class RunSlot {
 public:
  RunSlot() = default;
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  ~RunSlot() { delete summary_.load(std::memory_order_acquire); }

  const RunSummary* made() const { return summary_.load(std::memory_order_acquire); }
  // Makes the summary of `chunks`, the run's chunks (`opens_store`: the
  // first of them is the store's first), unless another reader did.
  const RunSummary& fill(std::span<const TrsChunk* const> chunks, bool opens_store) const;

 private:
  mutable std::atomic<const RunSummary*> summary_{nullptr};
};

}  // namespace quarvel
