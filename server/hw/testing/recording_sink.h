// A stream-window sink that keeps what it was given, for parser tests.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

namespace quarvel::hw::testing {

// Has no push_run, so StreamWindow's `kRuns` is false for it and changes arrive one by one through
// push().
struct RecordingSink {
  struct Push {
    uint64_t position;
    uint32_t channel;
    bool level;
    bool operator==(const Push&) const = default;
  };
  struct Start {
    uint64_t s, start, pre, length;
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> starts;
  std::vector<Push> pushes;
  uint64_t held = 0;
  uint32_t held_levels = 0;
  int publishes = 0;

  void window_started(uint64_t s, uint64_t start, uint64_t pre, uint64_t length) {
    starts.push_back({s, start, pre, length});
    // Only the latest window's changes remain, while `starts` keeps every window and the held
    // values and publish count carry over.
    pushes.clear();
  }
  void push(uint64_t position, uint32_t channel, bool level) { pushes.push_back({position, channel, level}); }
  void hold(uint64_t end, uint32_t levels, bool publish) {
    held = end;
    held_levels = levels;
    // Adds one for a publishing hold and zero for another.
    publishes += publish;
  }
};

}  // namespace quarvel::hw::testing
