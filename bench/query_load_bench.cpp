// A filtered items page over 2·10^7 decoded items while the decoder that
// makes them keeps inserting and another reader asks for tiles of a 16
// channel capture: the tile latency (p50, p99) and the decoder's insert
// rate, each with the filtered pages running (/1) and without (/0). The
// readers run on threads of their own, as the blocking pool and the network
// threads would run them.
// Records are built with designated initializers and the rest left default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "device/capture_session.h"
#include "query/query.h"
#include "script/decoder_output.h"
#include "trs/trs_store.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kItems = 20'000'000;
constexpr uint16_t kChannels = 16;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// One instance holding 2·10^7 one-text items; built once, then grown by
// the decoder of each run.
DecoderOutputRef& decoder() {
  static DecoderOutputRef r = [] {
    DecoderOutputRef d{1, "uart", std::make_shared<script::DecoderOutput>(), std::make_shared<std::atomic<bool>>()};
    for (int64_t i = 0; i < kItems; ++i)
      d.output->insert_item({.content = {i % 97 == 0 ? "frame error" : "0x55"}, .start = i * 160,
                             .end = i * 160 + 150, .channel = 0});
    return d;
  }();
  return r;
}

// A finished capture of 16 channels with a transition every 50 samples.
WorkspaceRef capture_workspace() {
  static WorkspaceRef ws = [] {
    const DemoModel* m = DemoModel::from_id("plover");
    auto w = Workspace::create(nullptr, 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
    constexpr uint64_t kEnd = 50'000'000;
    std::vector<TrsStoreRef> stores;
    for (uint16_t c = 0; c < kChannels; ++c) {
      auto s = TrsStore::create();
      auto wr = s->writer();
      bool level = false;
      for (uint64_t t = 50 + c; t < kEnd; t += 50) {
        level = !level;
        wr.push(t, level);
      }
      wr.hold_until(kEnd, level);
      wr.publish();
      stores.push_back(s);
    }
    auto status = std::make_shared<CaptureStatus>();
    status->last_sample = kEnd;
    status->set_state(CaptureState::done);
    w->set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
    return w;
  }();
  return ws;
}

void BM_TilesAndDecoderWhileFilteredPage(benchmark::State& state) {
  const bool paging = state.range(0) != 0;
  DecoderOutputRef& d = decoder();
  const WorkspaceRef ws = capture_workspace();
  const std::vector<DecoderOutputRef> list{d};
  RowFilter filter;
  filter.content = "error";
  protocol::request::Tile tile{.id = 1, .first = 0, .spp = 20000, .width = 1600};
  for (uint16_t c = 0; c < kChannels; ++c) tile.channels.push_back(c);

  std::vector<double> tile_us;
  uint64_t inserted = 0, pages = 0;
  double decode_seconds = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    int64_t next = kItems + static_cast<int64_t>(inserted);
    std::thread decoding([&] {
      const auto t0 = Clock::now();
      while (!stop.load(std::memory_order_relaxed)) {
        d.output->insert_item({.content = {"0x55"}, .start = next * 160, .end = next * 160 + 150, .channel = 0});
        ++next;
        ++inserted;
      }
      decode_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    });
    std::thread pager;
    if (paging)
      pager = std::thread([&] {
        while (!stop.load(std::memory_order_relaxed)) {
          auto page = query::items_page(1, list, 0, 100, {}, filter);
          benchmark::DoNotOptimize(page);
          ++pages;
        }
      });
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
      const auto t0 = Clock::now();
      auto frame = query::tile(*ws, tile);
      tile_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      benchmark::DoNotOptimize(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    decoding.join();
    if (pager.joinable()) pager.join();
  }
  state.counters["tile_p50_us"] = percentile(tile_us, 0.50);
  state.counters["tile_p99_us"] = percentile(tile_us, 0.99);
  state.counters["decoder_items_per_s"] = decode_seconds > 0 ? static_cast<double>(inserted) / decode_seconds : 0;
  state.counters["filtered_pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_TilesAndDecoderWhileFilteredPage)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
