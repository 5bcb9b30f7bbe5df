// The self-update's long paths: a package over loopback HTTP with its digest
// and progress, and a package checked and unpacked.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "desktop/core/test_support.h"
#include "desktop/updater/download.h"
#include "desktop/updater/package_archive.h"
#include "desktop/updater/sha256.h"
#include "desktop/updater/test_http.h"
#include "desktop/updater/test_package.h"

namespace {
namespace fs = std::filesystem;
using namespace quarvel::desktop;

// A xorshift generator with a fixed seed gives the same n bytes on every run, and bytes that gzip
// can hardly shrink. The seed must not be zero, since shifts and XORs of zero stay zero.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint64_t x = 88172645463325252ull;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

void BM_DownloadAndDigest(benchmark::State& state) {
  // The argument is in MiB: 64 << 20 makes a body of 67,108,864 bytes.
  const std::string body = noise(static_cast<size_t>(state.range(0)) << 20);
  testing::TestHttpServer server;
  server.route("/pkg.tar.gz", testing::HttpReply::of(body));
  // The expected digest comes from the served body itself and is worked out before the loop, so
  // this hashing stays out of the figure.
  Sha256 h;
  h.add(body.data(), body.size());
  const std::string digest = h.hex();
  testing::TempDir dir;
  size_t events = 0;
  for (auto _ : state) {
    auto r = download_update({server.url("/pkg.tar.gz"), digest, dir.path()},
                             [&](const DownloadProgress&) { ++events; }, {});
    // The result holds either a path or an error text, so whatever is not a path is read as the
    // text.
    if (!std::holds_alternative<fs::path>(r)) state.SkipWithError(std::get<std::string>(r).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  state.counters["events"] = benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DownloadAndDigest)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckAndUnpack(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<testing::PackageEntry> entries;
  const std::string file = noise(256 * 1024);
  for (int i = 0; i < state.range(0); ++i)
    entries.push_back({"quarvel-6.0.20/lib/part" + std::to_string(i) + ".bin", file});
  const fs::path pkg = dir.path() / "pkg.tar.gz";
  testing::write_package(pkg, entries);
  int n = 0;
  for (auto _ : state) {
    // The counter gives each iteration a directory of its own. Creating it is timed, removing it
    // is not.
    const fs::path out = dir.path() / ("out" + std::to_string(n++));
    fs::create_directories(out);
    if (auto err = unpack_package(pkg, out)) state.SkipWithError(err->c_str());
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
  // Counts unpacked bytes: 200 entries of 256 KiB make 52,428,800 per iteration, whatever the
  // package's size on disk.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 256 * 1024);
}
BENCHMARK(BM_CheckAndUnpack)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
