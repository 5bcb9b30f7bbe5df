#include "device/demo.h"

#include <algorithm>
#include <span>
#include <thread>

#include "core/catching.h"
#include "core/panic.h"

namespace quarvel::demo {
namespace {

struct Lcg {
  uint32_t x;
  uint32_t step() {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  }
};

constexpr int64_t kDraws = 0x8000;  // a step's values: 0 .. 32767

// A step's value as a draw below h. The value itself while that covers the
// range; beyond 15 bits (captures above about 8·10^9 samples) it is scaled
// up to h, since it alone would keep both the time steps and the
// accumulator's climb at a fixed length while the constants grow with the
// capture: the activity would end after the first tenth of it.
int64_t below(uint32_t r, int64_t h) {
  if (h <= kDraws) return r >= h ? r % h : r;
  return static_cast<int64_t>(r) * h / kDraws;  // h < 2^46 for any i64 length
}

}  // namespace

std::vector<ChannelEdges> synthesize(uint32_t channels, int64_t samples, uint32_t seed,
                                     const std::stop_token& stop) {
  const int64_t n_samples = std::max<int64_t>(samples, 1);
  Lcg gen{seed | 1u};
  const int64_t e = n_samples / 250000 + 100;
  const int64_t f = 100 * e;
  const int64_t h = e;
  std::vector<ChannelEdges> out(channels);
  std::vector<bool> level(channels, false);
  std::vector<int64_t> acc(channels, 0);
  int64_t t = 0;
  while (t < n_samples && !stop.stop_requested()) {
    for (uint32_t i = 0; i < channels; ++i) {
      acc[i] += below(gen.step(), h);
      if (acc[i] < f) {
        const bool v = gen.step() % 200 >= 100;
        if (v != level[i]) {
          out[i].push_back({t, v});
          level[i] = v;
        }
      }
      if (acc[i] > 2000 * e) acc[i] = 0;
    }
    t += e + below(gen.step(), h);
  }
  return out;
}

ChannelEdges normalize_edges(ChannelEdges edges) {
  for (auto& e : edges) e.sample = std::max<int64_t>(e.sample, 0);
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.sample < b.sample; });
  // The entries at sample 0 give the level the channel starts at: the last one counts.
  size_t first = 0;
  while (first + 1 < edges.size() && edges[first + 1].sample == 0) ++first;
  ChannelEdges out;
  out.reserve(edges.size() - first);
  bool level = false;
  for (const auto& e : std::span(edges).subspan(std::min(first, edges.size()))) {
    if (e.level == level) continue;
    out.push_back(e);
    level = e.level;
  }
  return out;
}

void run(std::vector<TrsWriter> writers, std::shared_ptr<CaptureStatus> status, std::stop_token stop, int64_t samples,
         uint32_t seed, SignalSource source, Pacing pacing) {
  const int64_t n = std::max<int64_t>(samples, 1);
  const auto channels = static_cast<uint32_t>(writers.size());
  std::vector<std::optional<ChannelEdges>> given;
  if (source) given = source(stop);
  auto lists = synthesize(channels, n, seed, stop);
  std::vector<bool> from_source(channels, false);
  for (size_t k = 0; k < given.size() && k < channels; ++k)
    if (given[k]) lists[k] = normalize_edges(std::move(*given[k])), from_source[k] = true;

  if (stop.stop_requested()) {
    status->set_state(CaptureState::done);
    return;
  }
  status->set_state(CaptureState::sampling);
  const int64_t step = std::max<int64_t>(n / 80, 1);
  std::vector<size_t> written(channels, 0);
  std::vector<bool> level(channels, false);
  int64_t t = 0;
  while (t < n && !stop.stop_requested()) {
    t = std::min(t + step, n);
    for (uint32_t c = 0; c < channels; ++c) {
      auto& list = lists[c];
      auto& w = writers[c];
      while (written[c] < list.size() && list[written[c]].sample <= t) {
        const auto& e = list[written[c]++];
        // A given line high from sample 0 is stored as starting high, not as
        // a rise on its first sample (a synthesized one starts low).
        if (e.sample == 0 && from_source[c])
          w.hold_until(0, e.level);
        else
          w.push(static_cast<uint64_t>(e.sample), e.level);
        level[c] = e.level;
      }
      w.hold_until(static_cast<uint64_t>(t), level[c]);
      w.publish();
    }
    status->last_sample.store(static_cast<uint64_t>(t), std::memory_order_release);
    if (pacing.step_pause.count() > 0) std::this_thread::sleep_for(pacing.step_pause);
  }
  for (auto& w : writers) w.publish();
  status->set_state(CaptureState::done);
}

CaptureSession start_capture(const DemoModel& model, uint32_t seed, int64_t samples, SignalSource source,
                             Pacing pacing, const ThreadStarter& start) {
  const uint32_t channels = model.channel_count();
  std::vector<TrsStoreRef> stores;
  stores.reserve(channels);
  for (uint32_t i = 0; i < channels; ++i) stores.push_back(TrsStore::create());
  auto status = std::make_shared<CaptureStatus>();
  std::stop_source stop;
  std::vector<TrsWriter> writers;
  writers.reserve(channels);
  for (auto& s : stores) writers.push_back(s->writer());
  if (start) {
    // Held in one place: the starter takes a copyable body.
    auto own = std::make_shared<std::vector<TrsWriter>>(std::move(writers));
    const bool started = start([own, status, token = stop.get_token(), n = std::max<int64_t>(samples, 1), seed, source = std::move(source),
                                pacing]() mutable {
      run_guarded(
          "demo capture", [&] { run(std::move(*own), status, token, n, seed, std::move(source), pacing); },
          [&](const std::string& text) { status->fail("the demo capture failed: " + text); });
    });
    if (!started) status->fail("the demo capture could not start");
    return CaptureSession::create(std::move(stores), std::move(status), std::move(stop));
  }
  // A failure ends this capture only, as failed, and the server goes on.
  const bool spawned = spawn_guarded_thread(
      "demo capture",
      [writers = std::move(writers), status, token = stop.get_token(), n = std::max<int64_t>(samples, 1), seed, source = std::move(source),
       pacing]() mutable { run(std::move(writers), status, token, n, seed, std::move(source), pacing); },
      [status](const std::string& text) { status->fail("the demo capture failed: " + text); });
  if (!spawned) panic("failed to spawn thread");
  return CaptureSession::create(std::move(stores), std::move(status), std::move(stop));
}

}  // namespace quarvel::demo
