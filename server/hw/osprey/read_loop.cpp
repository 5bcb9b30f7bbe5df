/*
 * Drains the data cores during a capture and feeds each core's bytes to its own parse lane. The
 * calling thread takes an empty buffer from a lane, fills it from the device and sends it back as
 * a block; the lane decodes it and returns the buffer for reuse. Lanes report progress through one
 * atomic counter per group, which the loop uses for the progress figure and the impossible-count
 * check. A lane that has finished closes its buffer channel, and the loop ends when no lane is
 * left, on a stop request or on a failure. Lanes are joined before the final count is taken.
 */
#include "hw/osprey/read_loop.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "hw/driver/env_switches.h"
#include "hw/osprey/models.h"
#include "hw/osprey/protocol.h"
#include "hw/osprey/stream_parser.h"
#include "hw/stream/parse_lane.h"

namespace quarvel::hw::osprey {
namespace {

using namespace std::chrono_literals;
using Clk = std::chrono::steady_clock;
// Marks a group with no known sample count. As the largest int64 it loses every std::min, but
// comparisons against a limit must skip it explicitly.
constexpr int64_t kUnknown = std::numeric_limits<int64_t>::max();
constexpr auto kPublishEvery = 50ms;
constexpr auto kStatusPoll = 200ms;

struct LaneOutcome {
  uint64_t resyncs = 0;
  uint64_t orphans = 0;
};

// The lane thread uses this by reference, so it and what it points to must outlive the lane and
// stay at the same address.
struct LaneContext {
  int group = 0;
  std::span<TrsWriter> writers;
  OciSync* oci_sync = nullptr;  // group 0 only
  std::atomic<int64_t>* counter = nullptr;
  DecoderContext decoder;
};

using Lane = ParseLane<LaneOutcome, ReadBlock>;

// Runs on the lane's thread until the block channel closes or the parser is done. Both exits go
// through outcome, which publishes the last count, so a reader that has joined the lane sees the
// final figure.
LaneOutcome lane_main(LaneContext& c, LaneReceiver<ReadBlock>& blocks, LaneSender<ReadBlock>& buffers) {
  OspreyStreamParser<TrsWriter> parser(c.group, c.decoder, c.writers, osprey_align_debug());
  std::vector<SyncStep> steps, pending;
  auto last_publish = Clk::now();
  auto outcome = [&] {
    c.counter->store(parser.publish(true), std::memory_order_release);
    return LaneOutcome{parser.grid().resyncs(), parser.grid().orphan_bytes()};
  };
  // Group 0 hands the sync steps inside the window to the capture, relative
  // to its origin; until the window starts they wait (bounded).
  auto forward = [&] {
    StreamDecoder<TrsWriter>& d = parser.decoder();
    d.take_sync_steps(steps);
    // Other groups still take the steps from the decoder, but drop them.
    if (!c.oci_sync) return steps.clear();
    pending.insert(pending.end(), steps.begin(), steps.end());
    steps.clear();
    if (!d.window_started()) {
      // Drops the oldest steps and keeps the newest kMaxHistory.
      if (pending.size() > kMaxHistory)
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pending.size() - kMaxHistory));
      return;
    }
    for (const SyncStep& s : pending) {
      // With origin 1000 and length 500, a step at 1200 is pushed as 200, one at 990 gives -10 and
      // is dropped, and one at 1500 is kept because the end is inclusive.
      const int64_t at = s.sample - d.origin();
      if (at >= 0 && at <= d.window_length()) c.oci_sync->push(static_cast<uint64_t>(at), s.level ? 1 : 0);
    }
    pending.clear();
  };
  for (;;) {
    std::optional<ReadBlock> block = blocks.recv();
    if (!block) return outcome();
    if (block->short_read) {
      parser.flush();
      forward();
    }
    if (!block->bytes.empty()) {
      parser.push_bytes(block->bytes);
      forward();
    }
    if (Clk::now() - last_publish >= kPublishEvery) {
      c.counter->store(parser.publish(true), std::memory_order_release);
      last_publish = Clk::now();
    } else {
      (void)parser.publish(false);
    }
    if (parser.done()) return outcome();
    // Clearing keeps the vector's capacity, so the next read can reuse the memory.
    block->bytes.clear();
    block->short_read = false;
    (void)buffers.send(std::move(*block));
  }
}

std::string lane_name(size_t g) { return fmt::format("osprey-parse-{}", g); }

// Compares with the previous figures and logs only on a change, so repeated identical statuses
// stay silent.
void trace_groups(const OspreyStatus& s, std::vector<std::array<uint64_t, 3>>& last) {
  std::vector<std::array<uint64_t, 3>> now;
  for (const CoreStatus& c : s.cores) now.push_back({c.overrun, c.data_available, c.underrun});
  if (now == last) return;
  last = now;
  for (size_t g = 0; g < now.size(); ++g)
    log_info("osprey grp{}: data_available={} ({} B) overrun={} underrun={}", g, now[g][1], now[g][1] * kDeclaredUnit,
             now[g][0], now[g][2]);
}

bool all_overrun(const OspreyStatus& s) {
  // all_of is true for an empty range, so a status without cores would otherwise count as an
  // overflow.
  if (s.cores.empty()) return false;
  // An overrun core that still declares data does not count yet, so what it holds can still be
  // read.
  return std::all_of(s.cores.begin(), s.cores.end(), [](const CoreStatus& c) { return c.overrun && c.data_available == 0; });
}

std::optional<OspreyError> grid_check(const std::vector<std::unique_ptr<std::atomic<int64_t>>>& counters, int64_t pre,
                                      uint32_t rate, std::chrono::nanoseconds elapsed) {
  for (size_t g = 0; g < counters.size(); ++g) {
    // Pairs with the release store in the lane.
    const int64_t n = counters[g]->load(std::memory_order_acquire);
    if (n == kUnknown || !counter_impossible(n, pre, rate, elapsed)) continue;
    OspreyError e = OspreyError::make(OspreyError::Kind::grid_lost);
    e.number = g;
    e.samples = static_cast<uint64_t>(n);
    e.elapsed_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    e.rate = rate;
    return e;
  }
  return std::nullopt;
}

}  // namespace

uint64_t read_size(uint8_t data_available, uint64_t ceiling) {
  uint64_t size = data_available ? uint64_t{data_available} * kDeclaredUnit : kIdleRead;
  // With no tight ceiling, a declared 2 asks for 64,000,000 bytes and a declared 5 is cut from
  // 160,000,000 to 128,000,000. A ceiling of 1,000 rounds down to 7 x 128 = 896.
  size = std::min({size, ceiling, kLargestRead});
  if (size < kLargestRead) size = std::max<uint64_t>(size / 128 * 128, 128);
  return size;
}

// At 100 MHz after 10 ms with pre = 1,000, the expected count is 1,000,000, so the limit is 1,000
// + 4,000,000 + 2,000,000 = 6,001,000. The fixed allowance keeps the check from tripping at the
// very start, when the expected count is near zero.
bool counter_impossible(int64_t counter, int64_t pre, uint32_t rate, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double expected = static_cast<double>(rate) * seconds;  // a double cannot overflow here
  return static_cast<double>(counter) > static_cast<double>(pre) + 4.0 * expected + 2'000'000.0;
}

Result<void, OspreyError> read_loop(ReadLoopContext& c) {
  OspreyDevice& d = c.device;
  const size_t groups = d.cores().size();
  const size_t m = groups - 1;
  const uint32_t rate = static_cast<uint32_t>(c.settings.sample_rate);
  // Shared by the decoders of all groups. It and the counters and contexts live on this stack and
  // are declared before the lanes, which hold pointers to them.
  std::atomic<int64_t> effective_pre{-1};
  std::vector<std::unique_ptr<std::atomic<int64_t>>> counters;
  std::vector<LaneContext> contexts(groups);
  std::vector<Lane> lanes;
  lanes.reserve(groups);
  for (size_t g = 0; g < groups; ++g) {
    // Atomics cannot be moved, so each sits on the heap, where its address survives growth of the
    // vector.
    counters.push_back(std::make_unique<std::atomic<int64_t>>(kUnknown));
    LaneContext& lc = contexts[g];
    lc.group = static_cast<int>(g);
    // Writers run in reverse group order: with two groups, group 1 gets the first kCoreChannels
    // writers and group 0 the second.
    lc.writers = c.writers.subspan(size_t{kCoreChannels} * (m - g), size_t{kCoreChannels});
    lc.oci_sync = g == 0 ? &c.oci_sync : nullptr;
    lc.counter = counters[g].get();
    lc.decoder.pre = c.pre;
    lc.decoder.post = c.post;
    lc.decoder.effective_pre = &effective_pre;
    if (c.report_trigger)
      lc.decoder.report_trigger = [&status = c.status](int64_t held) { status.trigger_sample.store(held); };
  }
  for (size_t g = 0; g < groups; ++g)
    lanes.push_back(Lane::spawn(lane_name(g), [&lc = contexts[g]](LaneReceiver<ReadBlock>& in, LaneSender<ReadBlock>& out) {
      return lane_main(lc, in, out);
    }));

  std::vector<bool> active(groups, true);
  // Read once, before the loop. Without a status, every group counts as having a probe and can
  // hold progress back.
  std::vector<bool> probes_empty(groups, false);
  if (auto s = d.link()->latest_status())
    for (size_t g = 0; g < groups && g < s->cores.size(); ++g)
      probes_empty[g] = !s->cores[g].probe_a.present && !s->cores[g].probe_b.present;
  const uint64_t ceiling = d3xx::max_read();
  const bool trace = d3xx::trace_level() > 0;
  // In state mode the stall limit below does not apply, so a long silence is not an error there.
  const bool state_mode = c.settings.state_edge != StateEdge::timing;
  auto last_data = Clk::now();
  auto last_poll = Clk::now();
  uint64_t status_seen = d.link()->status_count();
  std::vector<std::array<uint64_t, 3>> traced;

  std::optional<OspreyError> failure;
  while (!c.stop.load()) {
    const std::optional<OspreyStatus> latest = d.link()->latest_status();
    if (trace && latest && d.link()->status_count() != status_seen) {
      status_seen = d.link()->status_count();
      trace_groups(*latest, traced);
    }
    bool served = false;
    for (size_t g = 0; g < groups && !failure; ++g) {
      if (!active[g]) continue;
      // Waits up to 100 ms per lane until one has been served in this pass, then just polls the
      // rest. A pass with nothing to do therefore does not spin, and a busy lane does not delay
      // the others.
      std::optional<ReadBlock> buffer = lanes[g].buffers().recv_for(served ? 0ms : 100ms);
      if (!buffer) {
        // No buffer means either a timeout, when the lane is still working and is tried again, or
        // a closed channel, when the lane has ended.
        if (lanes[g].buffers().closed()) active[g] = false;
        continue;
      }
      served = true;
      const uint8_t available = latest && g < latest->cores.size() ? latest->cores[g].data_available : 0;
      const uint64_t size = read_size(available, ceiling);
      if (trace && available) log_info("osprey grp{}: declared {} B, reading {} B", g, available * kDeclaredUnit, size);
      OspreyCore& core = *d.cores()[g];
      {
        // The lock covers just the device read and is released before the block goes to the lane.
        std::lock_guard lock(core.mutex);
        if (auto r = d3xx::read_pipe(core.device, size, kReadTimeoutMs, buffer->bytes); !r) {
          failure = OspreyError::d3xx(r.error().message());
          break;
        }
      }
      if (!buffer->bytes.empty()) last_data = Clk::now();
      buffer->short_read = buffer->bytes.size() < size;
      (void)lanes[g].blocks().send(std::move(*buffer));
    }
    if (failure) break;
    if (auto lost = grid_check(counters, c.pre, rate, Clk::now() - c.sampling_start)) {
      failure = std::move(lost);
      break;
    }
    // With every lane ended the capture is complete, so this exit sets no failure.
    if (std::none_of(active.begin(), active.end(), [](bool a) { return a; })) break;
    // Progress: the slowest group that has found its window, unless a group
    // still searching may yet hold samples back.
    int64_t least = kUnknown;
    // With counts 5,000 and unknown, progress moves to 5,000 only if the unknown group has no
    // probes or its lane has ended; otherwise the old figure stands.
    bool held_back = false;
    for (size_t g = 0; g < groups; ++g) {
      const int64_t n = counters[g]->load(std::memory_order_acquire);
      if (n != kUnknown) least = std::min(least, n);
      else if (active[g] && !probes_empty[g]) held_back = true;
    }
    if (least != kUnknown && !held_back) c.status.last_sample.store(static_cast<uint64_t>(least));
    if (Clk::now() - last_poll >= kStatusPoll) {
      // Judges the status fetched at the top of this pass; the answer to the request sent below
      // can count in a later pass at the earliest.
      if (latest && all_overrun(*latest)) {
        failure = OspreyError::make(OspreyError::Kind::overflow);
        break;
      }
      (void)d.link()->send(code::status, std::initializer_list<uint8_t>{0x01});
      last_poll = Clk::now();
    }
    if (!state_mode && Clk::now() - last_data >= kStallLimit) {
      failure = OspreyError::make(OspreyError::Kind::stalled);
      break;
    }
  }

  if (failure) log_info("osprey: drain ended on {}", failure->text());
  for (size_t g = 0; g < groups; ++g) {
    const d3xx::D3xxDevice& dev = d.cores()[g]->device;
    log_info("osprey grp{}: {} B in {} reads, {} settled, {} unexpected", g, dev.bytes_read, dev.transfers, dev.timeouts,
             dev.errors);
  }
  // Runs whichever way the loop ended, because the lanes refer to objects on this stack.
  for (size_t g = 0; g < groups; ++g) {
    const LaneResult<LaneOutcome> r = std::move(lanes[g]).join();
    // A lost lane is logged but does not turn the capture into a failure.
    if (!r) log_info("osprey grp{}: parse thread panicked, samples lost", g);
    else if (r->resyncs)
      log_info("osprey grp{}: stream re-synchronised {} times ({} orphan bytes discarded) - issue #15", g, r->resyncs,
               r->orphans);
  }
  // Checked again because lanes publish a last count as they end. A failure found earlier takes
  // precedence.
  if (auto lost = grid_check(counters, c.pre, rate, Clk::now() - c.sampling_start); lost && !failure)
    failure = std::move(lost);
  // What the lanes published last is where the capture reaches.
  int64_t least = kUnknown;
  // No group is waited for any more, so unknown counters are simply left out, and the figure is
  // stored even when the capture failed.
  for (const auto& n : counters)
    if (n->load() != kUnknown) least = std::min(least, n->load());
  if (least != kUnknown) c.status.last_sample.store(static_cast<uint64_t>(least));
  if (failure) return err(std::move(*failure));
  return {};
}

}  // namespace quarvel::hw::osprey
