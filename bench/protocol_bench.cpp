// The request reader runs for every text frame a client sends; the tile
// request is the most frequent one while a waveform view scrolls.
#include <string>

#include <benchmark/benchmark.h>

#include "protocol/client_msg_reader.h"
#include "protocol/peek_request_id.h"

namespace {

const std::string kTile =
    R"({"type":"tile","id":4711,"first":123456.75,"spp":12.5,"width":1920,"channels":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]})";

const std::string kStartCapture =
    R"({"type":"start_capture","samples":10000000,"sample_rate":500000000,"logic_levels":[3.3,3.3],)"
    R"("channel_thresholds":[1.65,1.65,1.65,1.65],"pulls":["none","none","up","down"],)"
    R"("trigger":{"trig_a":{"kind":"steps","steps":[{"cells":["0","1","rise","x"],"t_min":1e-6,"t_max":null}]},)"
    R"("trig_b":{"kind":"none"},"sequence":"a_then_b","position":0.1,"mode":"normal"},"operation":"capture"})";

std::string long_channel_list(int n) {
  std::string s = R"({"type":"tile","id":1,"first":0,"spp":1,"width":8192,"channels":[)";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i % 65536);
  return s + "]}";
}

void BM_ParseTile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::protocol::parse_client_msg(kTile));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTile.size()));
}
BENCHMARK(BM_ParseTile);

void BM_ParseStartCapture(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::protocol::parse_client_msg(kStartCapture));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kStartCapture.size()));
}
BENCHMARK(BM_ParseStartCapture);

void BM_ParseLongList(benchmark::State& state) {
  const std::string text = long_channel_list(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::protocol::parse_client_msg(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseLongList)->Arg(1 << 10)->Arg(1 << 17);

void BM_PeekRequestId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::protocol::peek_request_id(kTile));
}
BENCHMARK(BM_PeekRequestId);

}  // namespace

BENCHMARK_MAIN();
