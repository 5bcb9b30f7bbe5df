// The memory every script run of the server may take together. One run is
// held to its own limit (script_memory_limit); the runs together take from
// this budget, so many of them at once cannot exhaust the machine. A run's
// heap takes from it in steps of kStep as it grows and gives back as it
// shrinks: the run that cannot get a step fails its allocation (the
// engine's out-of-memory error ends that run) while the others go on.
#pragma once

#include <atomic>
#include <cstddef>

namespace quarvel::script::engine {

class MemoryBudget {
 public:
  static constexpr size_t kStep = size_t{1} << 20;

  explicit MemoryBudget(size_t limit) : limit_(limit) {}

  // The server's: QUARVEL_SCRIPTS_MEMORY_MB when set to a positive number,
  // else half of the machine's memory (never less than one run's limit).
  static MemoryBudget& server();

  // True when `bytes` more fit; they are then counted.
  bool take(size_t bytes);
  void give(size_t bytes);
  size_t used() const { return used_.load(std::memory_order_relaxed); }
  size_t limit() const { return limit_.load(std::memory_order_relaxed); }
  void set_limit(size_t limit) { limit_.store(limit, std::memory_order_relaxed); }

 private:
  std::atomic<size_t> used_{0};
  std::atomic<size_t> limit_;
};

}  // namespace quarvel::script::engine
