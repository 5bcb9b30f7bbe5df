// Tile rendering over 10^8 stored transitions at several zoom levels.
#include <benchmark/benchmark.h>

#include <random>

#include "render/tile.h"
#include "trs/trs_store.h"

namespace quarvel::render {
namespace {

struct Data {
  TrsSnapshot snap;
  int64_t end = 0;
};

// 10^8 level changes 1 to 8 samples apart (about 4.5 * 10^8 samples).
const Data& data() {
  static const Data d = [] {
    auto store = TrsStore::create();
    auto w = store->writer();
    std::mt19937 rng(3);
    uint64_t s = 0;
    bool level = true;
    for (uint64_t i = 0; i < 100'000'000; ++i) {
      s += 1 + (rng() & 7);
      w.push(s, level);
      level = !level;
      if ((i & 4095) == 0) w.publish();
    }
    w.publish();
    return Data{store->snapshot(), static_cast<int64_t>(s)};
  }();
  return d;
}

void BM_Tile(benchmark::State& state) {
  const auto rows = static_cast<size_t>(state.range(0));
  const auto width = static_cast<uint32_t>(state.range(1));
  const double spp = static_cast<double>(state.range(2));
  const Data& d = data();
  std::vector<std::optional<TrsSnapshot>> snaps(rows, d.snap);
  // Centre the view in the data where it fits, else start at 0.
  double span = spp * width;
  double first = span < double(d.end) ? double(d.end) / 2 - span / 2 : 0;
  RenderSettings set{.replay_until = std::nullopt, .generator = false, .first = first, .spp = spp, .width = width, .data_end = d.end};
  for (auto _ : state) {
    auto frame = render_tile_frame(1, snaps, set);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_Tile)
    ->ArgsProduct({{9}, {2000}, {1, 100, 10'000, 1'000'000}})
    ->ArgsProduct({{54}, {8192}, {1, 100, 10'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A generator row replayed far beyond its period, viewed deep in the replay.
void BM_TileReplayed(benchmark::State& state) {
  auto store = TrsStore::create();
  auto w = store->writer();
  for (uint64_t s = 1; s <= 1000; ++s) w.push(s * 10, s & 1);
  w.publish();
  std::vector<std::optional<TrsSnapshot>> snaps(9, store->snapshot());
  RenderSettings set{.replay_until = int64_t{1} << 60, .generator = true, .first = 1e15, .spp = 100,
                     .width = 2000, .data_end = 10'001};
  for (auto _ : state) {
    auto frame = render_tile_frame(1, snaps, set);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_TileReplayed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quarvel::render

BENCHMARK_MAIN();
