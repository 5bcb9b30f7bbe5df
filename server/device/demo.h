// The demo capture: pseudo-random digital activity fully determined by its
// seed, written into the channel stores at the pace of a real acquisition.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "device/capture_session.h"
#include "device/demo_model.h"

namespace quarvel::demo {

struct Edge {
  int64_t sample;
  bool level;
  bool operator==(const Edge&) const = default;
};
using ChannelEdges = std::vector<Edge>;

// Supplies some channels itself (the demo-signal scripts of a workspace);
// asked once per capture, with the capture's stop token. One entry per
// channel, absent where the channel is to be synthesized.
using SignalSource = std::function<std::vector<std::optional<ChannelEdges>>(std::stop_token stop)>;

struct Pacing {
  std::chrono::milliseconds step_pause{50};  // between the 80 steps of a capture
};

// The pseudo-random transitions of every channel (each starts low).
std::vector<ChannelEdges> synthesize(uint32_t channels, int64_t samples, uint32_t seed,
                                     const std::stop_token& stop);

// Makes an outside list safe to push: sorted by sample (stable), samples
// below 0 moved to 0, of the entries at 0 only the last kept (the level the
// channel starts at), and entries that repeat the level before them (the
// channel starting low) dropped, so that every entry is a real change.
ChannelEdges normalize_edges(ChannelEdges edges);

// The body of the capture thread; owns the writers.
void run(std::vector<TrsWriter> writers, std::shared_ptr<CaptureStatus> status, std::stop_token stop, int64_t samples,
         uint32_t seed, SignalSource source, Pacing pacing);

// Runs a capture thread's body on a thread of the caller's (its owner joins
// it); false when none could be had.
using ThreadStarter = std::function<bool(std::function<void()>)>;

// Starts a demo capture on a thread from `start` (without one, on a thread of
// its own) and returns its session. `samples` is raised to 1.
CaptureSession start_capture(const DemoModel& model, uint32_t seed, int64_t samples, SignalSource source = {},
                             Pacing pacing = {}, const ThreadStarter& start = {});

}  // namespace quarvel::demo
