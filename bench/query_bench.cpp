// Decoder output at scale and the CSV export: item pages at offsets far into
// ten million items (per-call p50/p99 and the longest collector lock hold),
// the longest VAC lock hold while the VACs of ten million samples are read,
// the byte search over merged hex bytes, out-of-order item inserts, the
// level export of 16 channels with a million transitions each (MB/s, rows/s)
// and the export of a million decoded items.
// Records are built with designated initializers and the rest left default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "script/decoder_output.h"
#include "export/csv_export.h"
#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/csv_rows.h"
#include "query/query.h"
#include "workspace/test_parts.h"
#include "analysis/edge_store.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

using Clock = std::chrono::steady_clock;

// Ten million one-text items, one instance; built once.
const std::vector<DecoderOutputRef>& big_items() {
  static const std::vector<DecoderOutputRef> list = [] {
    DecoderOutputRef r{1, "uart", std::make_shared<script::DecoderOutput>(), std::make_shared<std::atomic<bool>>()};
    for (int64_t i = 0; i < 10'000'000; ++i)
      r.output->insert_item({.content = {"0x55"}, .start = i * 160, .end = i * 160 + 150, .channel = 0});
    return std::vector<DecoderOutputRef>{r};
  }();
  return list;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// One page of 100 rows at a fixed offset while a writer keeps appending;
// the writer's longest wait for the item lock is the longest hold it saw.
void BM_ItemsPage(benchmark::State& state) {
  const auto& list = big_items();
  const uint32_t offset = static_cast<uint32_t>(state.range(0));
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto page = query::items_page(1, list, offset, 100, {}, {});
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(page);
  }
  state.counters["p50_us"] = percentile(us, 0.50);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["max_us"] = percentile(us, 1.0);
}
BENCHMARK(BM_ItemsPage)->Arg(0)->Arg(1'000'000)->Arg(9'000'000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The longest time a decoder run waits to insert while clients page.
void BM_ItemsPageLockHold(benchmark::State& state) {
  const auto& list = big_items();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    double worst = 0;
    std::thread writer([&] {
      DecoderOutputRef own{2, "w", std::make_shared<script::DecoderOutput>(), {}};
      int64_t i = 10'000'000;
      while (!stop) {
        const auto t0 = Clock::now();
        list[0].output->insert_item({.start = i * 160, .end = i * 160 + 1});
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        ++i;
      }
    });
    for (int k = 0; k < 3000; ++k)
      benchmark::DoNotOptimize(query::items_page(1, list, static_cast<uint32_t>((k * 7919) % 9'000'000), 100, {}, {}));
    stop = true;
    writer.join();
    state.counters["writer_max_wait_us"] = worst;
  }
}
BENCHMARK(BM_ItemsPageLockHold)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest time a decoder run waits to append a VAC sample while a client
// reads the VACs (their value ranges) of an output holding ten million
// samples.
void BM_VacsLockHold(benchmark::State& state) {
  script::DecoderOutput out;
  out.create_vac(1, "V", "", "");
  for (int64_t i = 0; i < 10'000'000; ++i) out.append_vac_sample(1, i, static_cast<double>(i % 1000));
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    double worst = 0;
    std::thread writer([&] {
      int64_t i = 10'000'000;
      while (!stop) {
        const auto t0 = Clock::now();
        out.append_vac_sample(1, i++, 0);
        worst = std::max(worst, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
    for (int k = 0; k < 20; ++k) benchmark::DoNotOptimize(query::collect_vacs(out));
    stop = true;
    writer.join();
    state.counters["writer_max_wait_us"] = worst;
  }
}
BENCHMARK(BM_VacsLockHold)->Iterations(1)->Unit(benchmark::kMillisecond);

// Items arriving out of order (every tenth one far behind) into one output.
void BM_InsertOutOfOrder(benchmark::State& state) {
  std::mt19937 rng(1);
  for (auto _ : state) {
    script::DecoderOutput out;
    for (int64_t i = 0; i < 2'000'000; ++i) {
      const int64_t s = i % 10 == 0 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(i + 1)) : i;
      out.insert_item({.start = s, .end = s + 1});
    }
    benchmark::DoNotOptimize(out.item_count());
  }
  state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_InsertOutOfOrder)->Unit(benchmark::kMillisecond);

// The search for a two-byte pattern over 5 M hex bytes of two instances.
void BM_HexFind(benchmark::State& state) {
  std::vector<DecoderOutputRef> list;
  for (uint32_t id : {1u, 2u}) {
    DecoderOutputRef r{id, "d", std::make_shared<script::DecoderOutput>(), {}};
    for (int64_t i = 0; i < 2'500'000; ++i)
      r.output->add_hex_byte({i * 2 + id, i * 2 + id + 1, 0, static_cast<uint8_t>((i * 31 + id) & 0xFF)});
    list.push_back(r);
  }
  const std::vector<uint8_t> pattern{0x12, 0x34};
  for (auto _ : state) benchmark::DoNotOptimize(query::hex_find(1, list, pattern, 1'000'000, false, {}));
  state.SetItemsProcessed(state.iterations() * 5'000'000);
}
BENCHMARK(BM_HexFind)->Unit(benchmark::kMillisecond);

// 16 channels x 10^6 transitions, each channel shifted, exported as levels.
// Argument 0 writes to the temporary folder (on this kind of machine the
// disk's page cache bounds it), 1 to a memory file system when there is one,
// which shows what the writer itself does.
constexpr int kCsvChannels = 16;
constexpr int64_t kCsvTransitions = 1'000'000;

// The workspace of the level exports; built once.
Workspace& levels_workspace() {
  static const WorkspaceRef ws = [] {
    std::vector<TrsStoreRef> stores;
    for (int c = 0; c < kCsvChannels; ++c) {
      std::vector<script::Edge> e;
      e.reserve(kCsvTransitions);
      for (int64_t i = 0; i < kCsvTransitions; ++i) e.push_back({i * 16 + c, (i & 1) == 0});
      stores.push_back(store_from_transitions(std::move(e), kCsvTransitions * 16 + 16));
    }
    const DemoModel* m = DemoModel::from_id("curlew-4");
    auto w = Workspace::create(nullptr, 1, DemoDevice{m}, 100'000'000, 50);
    auto status = std::make_shared<CaptureStatus>();
    status->last_sample.store(kCsvTransitions * 16 + 16);
    status->state.store(5);
    w->set_session(CaptureSession::create(stores, status, std::stop_source{}));
    return w;
  }();
  return *ws;
}

// Runs `write` (which writes the export to the path it is given) as the
// benchmark's body: in the temporary folder, or with memory_fs:1 on a memory
// file system.
template <class Write>
void run_levels_export(benchmark::State& state, bool memory_fs, Write&& write) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (memory_fs) {
    if (!std::filesystem::is_directory("/dev/shm")) {
      state.SkipWithError("no memory file system");
      return;
    }
    base = "/dev/shm";
  }
  const auto dir = base / ("quarvel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "levels.csv";
  uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();  // dropping the last run's file is no part of the export
    std::filesystem::remove(path);
    state.ResumeTiming();
    auto out = write(path);
    if (out) state.SkipWithError(out->c_str());
    bytes = std::filesystem::file_size(path);
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(kCsvChannels * kCsvTransitions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

ExportOptions levels_options() {
  ExportOptions o{.source = "samples"};
  for (int c = 0; c < kCsvChannels; ++c) o.channels.push_back(static_cast<uint16_t>(c));
  return o;
}

void BM_CsvExportLevels(benchmark::State& state) {
  Workspace& ws = levels_workspace();
  const ExportOptions o = levels_options();
  run_levels_export(state, state.range(0) == 1, [&](const std::filesystem::path& p) { return csv_export::write_csv(ws, p, o); });
}
BENCHMARK(BM_CsvExportLevels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->ArgName("memory_fs")->Arg(0)->Arg(1);

// The same export formatted on the calling thread alone (a writer thread
// still writes the full blocks), to a memory file system.
void BM_CsvExportLevelsOneThread(benchmark::State& state) {
  Workspace& ws = levels_workspace();
  const ExportOptions o = levels_options();
  run_levels_export(state, true, [&](const std::filesystem::path& p) -> csv_export::Outcome {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return std::string("cannot create the file");
    csv_export::CsvFile file(fd);
    csv_export::CsvLine line(";", 100'000'000, false, false);
    csv_export::Progress progress(ws);
    auto out = csv_export::write_levels(ws, file, line, {0, kCsvTransitions * 16 + 16}, o, progress, {.workers = 0});
    auto io = file.finish();
    return out ? out : io;
  });
}
BENCHMARK(BM_CsvExportLevelsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// 10^6 decoded items of one instance on two channels (two text columns, the
// items of a pair sharing a row), exported as "raw" rows to a memory file
// system when there is one.
void BM_CsvExportItems(benchmark::State& state) {
  constexpr int64_t kItems = 1'000'000;
  const DemoModel* m = DemoModel::from_id("curlew-4");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, 100'000'000, 50);
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample.store(kItems * 100 + 100);
  status->state.store(5);
  ws->set_session(CaptureSession::create({}, status, std::stop_source{}));
  std::shared_ptr<script::DecoderOutput> out;
  testing_parts::edit_decoders(ws->scripts(), [&](std::vector<DecoderInstance>& d) {
    DecoderInstance i;
    i.id = 1;
    i.name = "UART";
    out = i.output;
    d.push_back(std::move(i));
  });
  const char* texts[] = {"0x55", "Start", "Data 'A'", "Stop, \"ok\""};
  for (int64_t i = 0; i < kItems; ++i)
    out->insert_item({.content = {texts[i % 4]}, .start = i / 2 * 100, .end = i / 2 * 100 + 90, .channel = static_cast<uint16_t>(i % 2)});
  const ExportOptions o{.source = "raw", .instances = {1}};
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  const auto dir = base / ("quarvel-bench-items-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "items.csv";
  uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    auto res = csv_export::write_csv(*ws, path, o);
    if (res) state.SkipWithError(res->c_str());
    bytes = std::filesystem::file_size(path);
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["items_per_s"] =
      benchmark::Counter(static_cast<double>(kItems) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CsvExportItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
