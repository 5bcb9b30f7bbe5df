// The logger on the caller's thread: what one line costs the code that logs
// it (every tile request does), with the log file open and the console a
// pipe that another process drains, as under the desktop shell.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/log.h"

namespace quarvel {
namespace {

// Opens the log file and puts a drained pipe in place of standard error,
// once for the whole program.
void set_up_once() {
  static const bool done = [] {
    char tmpl[] = "/tmp/quarvel-logbench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir || !open_log(dir)) std::abort();
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], 2) != 2) std::abort();
    ::close(fds[1]);
    std::thread([fd = fds[0]] {
      char buf[65536];
      while (::read(fd, buf, sizeof buf) > 0) {
      }
    }).detach();
    return true;
  }();
  (void)done;
}

void BM_LogLine(benchmark::State& state) {
  set_up_once();
  const std::string line = "tile request 41: first 1200000, spp 250, width 1480, 16 channels";
  size_t n = 0;
  for (auto _ : state) {
    log_line(false, line);
    // The queue is emptied outside the timing, so no line is dropped.
    if (++n % 1024 == 0) {
      state.PauseTiming();
      flush_log();
      state.ResumeTiming();
    }
  }
  flush_log();
}
BENCHMARK(BM_LogLine);
BENCHMARK(BM_LogLine)->Threads(4);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
