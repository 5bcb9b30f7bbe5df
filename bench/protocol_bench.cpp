// Writing server messages and reply frames: small broadcasts sent every
// status tick, a full page of packet rows, and an items frame.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "protocol/frames.h"
#include "protocol/server_msg.h"

namespace quarvel {
namespace {

void BM_StateMessage(benchmark::State& state) {
  server_msg::Progress msg{123456789, 42};
  for (auto _ : state) benchmark::DoNotOptimize(server_msg_to_json(msg));
}
BENCHMARK(BM_StateMessage);

void BM_PacketPage2048(benchmark::State& state) {
  server_msg::Packets msg{1, 100000, {}};
  for (int i = 0; i < 2048; ++i)
    msg.packets.push_back({1, i % 8 == 0, 3, i * 100LL, i * 100LL + 90, "Data", "0x" + std::to_string(i), "#E6E600",
                           "\"quoted\" and caf\xc3\xa9"});
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = server_msg_to_json(msg);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PacketPage2048);

void BM_MeasureResults(benchmark::State& state) {
  server_msg::Annotations msg;
  MeasureInfo m{1, "pulse", 0, false, 1, 2, {}, 4, 4, false, {}};
  for (int i = 0; i < 18; ++i) m.results.push_back({static_cast<MeasureKind>(i), 1.0 / (i + 3)});
  msg.measures.assign(64, m);
  for (auto _ : state) benchmark::DoNotOptimize(server_msg_to_json(msg));
}
BENCHMARK(BM_MeasureResults);

void BM_ItemsFrame10k(benchmark::State& state) {
  const std::string texts[] = {"ACK", "0x50", "START"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    ItemsFrameWriter w(1, false, 10000);
    for (int i = 0; i < 10000; ++i) w.add(0, 1, i * 10LL, i * 10LL + 9, {texts + i % 2, 2});
    FrameBytes frame = std::move(w).finish();
    bytes += frame.size();
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ItemsFrame10k);

}  // namespace
}  // namespace quarvel

BENCHMARK_MAIN();
