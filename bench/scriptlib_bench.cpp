// The catalogue watcher's periodic rescan of an unchanged library (taken
// from the cache) against a first scan that reads and parses every script,
// and the capability detection of one large script.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "scriptlib/catalogue.h"
#include "scriptlib/script_header.h"

namespace {

namespace fs = std::filesystem;
using namespace quarvel::scriptlib;

// Times the script library's scanning and header reading on made-up input. Each scan benchmark
// builds its own temporary folder of numbered scripts, about 20 kB each, before its timed loop,
// and the folder is deleted when the benchmark function returns. The header benchmark works on a
// string in memory and touches no files.
struct Library {
  explicit Library(int scripts) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("quarvel-bench-lib-" + std::to_string(rd()));
    fs::create_directories(dir);
    const std::string body(20000, 'x');
    for (int i = 0; i < scripts; ++i)
      std::ofstream(dir / fmt::format("s{}.js", i))
          << "/* <NAME>S" << i << "</NAME><VERSION>1.0</VERSION> */\nfunction on_decode_signals(r) {}\n//" << body;
  }
  ~Library() {
    // The error_code overload reports a failed removal instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

void BM_RescanUnchanged(benchmark::State& state) {
  Library lib(static_cast<int>(state.range(0)));
  ScanCache cache;
  // Fills the cache before timing starts; otherwise the first timed scan would meet an empty one.
  library::scan(lib.dir, cache);
  for (auto _ : state) benchmark::DoNotOptimize(library::scan(lib.dir, cache));
  // Counts scripts, not scans: 10 iterations over 200 scripts give 2,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RescanUnchanged)->Arg(200);

void BM_FirstScan(benchmark::State& state) {
  Library lib(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(library::index(lib.dir));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstScan)->Arg(200);

void BM_ReadHeader1MiB(benchmark::State& state) {
  // The function follows 1,048,576 filler characters, so a search from the front must pass them
  // all.
  std::string text = "<NAME>x</NAME>\n" + std::string(1 << 20, 'a') + "\nfunction on_pattern_generate() {}";
  for (auto _ : state) benchmark::DoNotOptimize(read_script_header("x.js", text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadHeader1MiB);

}  // namespace

BENCHMARK_MAIN();
