// JSON entries that expand without bound: small deflated files whose
// manifest, capture or annotations entry holds tens of millions of array
// elements. Each file is probed (and, when the probe passes, loaded) in a
// child process of its own; figures: the file's size, the peak resident
// memory the child took beyond its start (peak_MB) and whether it opened
// (a file refused as damaged did not).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "core/log.h"
#include "project/archive/file_sink.h"
#include "project/archive/zip_writer.h"
#include "project/file_open.h"
#include "project/project.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

const std::string kManifest =
    R"({"format":"quarvel-workspace","format_version":1,"app_version":"x","created":"x",)"
    R"("device":{"device_key":"curlew-4","device_name":"x","serial":null,"channels":[]}})";

// Writes `head`, then `count` times "0,", then "0" and `tail` into one
// deflated entry, streamed.
void entry(zip::Writer& w, const std::string& name, const std::string& head, uint64_t count, const std::string& item,
           const std::string& tail) {
  (void)w.begin_entry(name, zip::kJsonEntryOptions);
  auto put = [&](const std::string& s) {
    (void)w.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
  };
  put(head);
  std::string block;
  for (int i = 0; i < 4096; ++i) block += item + ",";
  for (uint64_t i = 0; i + 4096 <= count; i += 4096) put(block);
  for (uint64_t i = 0; i < count % 4096; ++i) put(item + ",");
  put(item + tail);
  (void)w.end_entry();
}

struct BombFile {
  const char* name;
  const char* entry;  // the JSON entry that holds the array
  std::string head;
  uint64_t count;
  std::string item;
  std::string tail;
};

const std::vector<BombFile>& bombs() {
  static const std::vector<BombFile> b{
      {"manifest-pad", "manifest.json", kManifest.substr(0, kManifest.size() - 1) + R"(,"pad":[)", 30'000'000, "0",
       "]}"},
      {"capture-logic-levels", "capture.json", R"({"sample_rate":1,"total_samples":0,"last_sample":0,"trigger_sample":null,"request":{"logic_levels":[)", 120'000'000, "0",
       "]}}"},
      {"capture-pulls", "capture.json", R"({"sample_rate":1,"total_samples":0,"last_sample":0,"trigger_sample":null,"request":{"pulls":[)", 30'000'000, R"("")", "]}}"},
      {"annotations-markers", "annotations.json", R"({"measures":[],"markers":[)", 3'000'000,
       R"({"sample":0,"id":1})", "]}"},
      // Within the text limit: an unknown key skipped, a list past its bound.
      {"manifest-pad-7M", "manifest.json", kManifest.substr(0, kManifest.size() - 1) + R"(,"pad":[)", 7'000'000, "0",
       "]}"},
      {"annotations-markers-500k", "annotations.json", R"({"measures":[],"markers":[)", 500'000,
       R"({"sample":0,"id":1})", "]}"},
  };
  return b;
}

fs::path make(const fs::path& dir, const BombFile& b) {
  const fs::path path = dir / (std::string(b.name) + ".quarv");
  auto sink = FileSink::create_or_truncate(path);
  zip::Writer w(*sink);
  if (std::string(b.entry) == "manifest.json") {
    entry(w, b.entry, b.head, b.count, b.item, b.tail);
  } else {
    (void)w.add_entry("manifest.json", zip::kJsonEntryOptions,
                      {reinterpret_cast<const uint8_t*>(kManifest.data()), kManifest.size()});
    entry(w, b.entry, b.head, b.count, b.item, b.tail);
  }
  (void)w.finish();
  (void)sink->close();
  return path;
}

// Probes the file and loads it when the probe passes, in a child; the peak
// resident memory beyond the child's start, in KiB, and whether it opened.
std::pair<long, bool> probe_and_load(const fs::path& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, false};
  flush_log();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    bench::reset_peak();
    const long before = bench::status_kib("VmRSS:");
    bool opened = false;
    auto summary = project::open_archive(path);
    if (!summary) std::fprintf(stderr, "%s: %s\n", path.filename().c_str(), summary.error().c_str());
    if (summary) {
      auto ws = Workspace::create(nullptr, 1, summary->origin, summary->sample_rate, summary->requested_samples);
      opened = project::load(*ws, path, path.parent_path(), true, {}).has_value();
    }
    const long out[2] = {bench::status_kib("VmHWM:") - before, opened ? 1 : 0};
    (void)!::write(fds[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(fds[1]);
  long in[2] = {-1, 0};
  (void)!::read(fds[0], in, sizeof in);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {in[0], in[1] != 0};
}

void BM_JsonEntryBomb(benchmark::State& state) {
  const BombFile& b = bombs()[static_cast<size_t>(state.range(0))];
  const fs::path dir = fs::temp_directory_path() / ("quarvel-json-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = make(dir, b);
  long peak = 0;
  bool opened = false;
  for (auto _ : state) {
    auto [kib, ok] = probe_and_load(path);
    peak = std::max(peak, kib);
    opened = ok;
  }
  state.SetLabel(b.name);
  state.counters["file_KB"] = double(fs::file_size(path)) / 1e3;
  state.counters["peak_MB"] = double(peak) / 1024;
  state.counters["opened"] = opened ? 1 : 0;
  fs::remove_all(dir);
}
BENCHMARK(BM_JsonEntryBomb)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
