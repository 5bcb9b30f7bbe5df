// The Osprey configuration link's hot paths: the frame codec on one core
// (frames per second and MB/s, for the small requests and the largest file
// blocks), the receiver cutting a stream of status frames, and the receive
// thread's CPU share while idle with a status frame every 50 ms.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "hw/osprey/config_link.h"
#include "hw/osprey/frame.h"
#include "hw/osprey/protocol.h"
#include "sim/usb/osprey_controller.h"

namespace {

using namespace quarvel::hw::osprey;
using quarvel::sim::usb::OspreyControllerSim;
using quarvel::sim::usb::SimUsbHost;

// The CPU time of the process's thread whose name starts with `prefix`
// (Linux: a thread's CPU clock is addressed by its id), or -1.
double thread_cpu_seconds(const std::string& prefix) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with(prefix)) continue;
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    const clockid_t clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6);
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  return -1;
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_EncodeFrame(benchmark::State& state) {
  const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 8);
  for (auto _ : state) {
    out.clear();
    append_frame(out, 2, payload);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size() + 8));
}
BENCHMARK(BM_EncodeFrame)->Arg(1)->Arg(251)->Arg(4096);

void BM_DecodeFrames(benchmark::State& state) {
  // A read's worth of back-to-back frames, as the receive thread gets them.
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x33);
  while (stream.size() < 64 * 1024) append_frame(stream, 7, payload);
  FrameReceiver receiver;
  size_t frames = 0;
  const FrameReceiver::Sink sink = [&](uint8_t, std::span<const uint8_t> p) { frames += p.size() > 0; };
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += 512)
      receiver.feed(std::span<const uint8_t>(stream).subspan(at, std::min<size_t>(512, stream.size() - at)), sink);
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_DecodeFrames)->Arg(1)->Arg(86)->Arg(251);

// The receive thread of one open link while the controller sends a status
// frame every 50 ms: the receive thread's CPU time per wall second, and the
// whole process's (the receive thread, the sender and the simulated bus).
void BM_IdleReceiveThread(benchmark::State& state) {
  SimUsbHost host;
  OspreyControllerSim controller(host, {.serial = "1005054000001"});
  controller.plug();
  auto link = OspreyLink::open(host, "1005054000001").value();
  auto status = link->request(code::status, {1}, std::chrono::milliseconds(300)).value();
  const auto frame = OspreyControllerSim::frame(7, status);
  double share = 0, rx_share = 0;
  for (auto _ : state) {
    const double cpu0 = process_cpu_seconds();
    const double rx0 = thread_cpu_seconds("osprey-rx-");
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) {
      host.deliver("1005054000001", 0x84, frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share = (process_cpu_seconds() - cpu0) / wall;
    rx_share = (thread_cpu_seconds("osprey-rx-") - rx0) / wall;
  }
  state.counters["process_cpu_pct"] = share * 100;
  state.counters["rx_thread_cpu_pct"] = rx_share * 100;
  state.counters["status_frames"] = static_cast<double>(link->status_count());
}
BENCHMARK(BM_IdleReceiveThread)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
