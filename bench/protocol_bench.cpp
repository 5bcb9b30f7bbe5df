// Protocol hot paths: reading the request of every text frame a client sends
// (the tile request most of all while a waveform view scrolls), and writing
// the messages and frames the server sends.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "protocol/client_msg_reader.h"
#include "protocol/frames.h"
#include "protocol/peek_request_id.h"
#include "protocol/server_msg.h"

namespace quarvel {
namespace {

// The progress message every status poll sends while a capture runs.
void BM_StateMessage(benchmark::State& state) {
  // The message is built before the loop, so the timing covers only turning it into JSON.
  server_msg::Progress msg{123456789, 42};
  for (auto _ : state) benchmark::DoNotOptimize(server_msg_to_json(msg));
}
BENCHMARK(BM_StateMessage);

// The `state` message itself, with its detail.
void BM_CaptureStateMessage(benchmark::State& state) {
  server_msg::State msg{"sampling", 123456789, 42, "waiting for trigger"};
  for (auto _ : state) benchmark::DoNotOptimize(server_msg_to_json(msg));
}
BENCHMARK(BM_CaptureStateMessage);

void BM_PacketPage2048(benchmark::State& state) {
  server_msg::Packets msg{1, 100000, {}};
  // Sets the flag on every eighth packet and leaves a gap of 10 between neighbours: packet 3 runs
  // from 300 to 390. The last text holds quotes, which JSON must escape, and a two-byte UTF-8
  // character, so writing it is more than a plain copy.
  for (int i = 0; i < 2048; ++i)
    msg.packets.push_back({1, i % 8 == 0, 3, i * 100LL, i * 100LL + 90, "Data", "0x" + std::to_string(i), "#E6E600",
                           "\"quoted\" and caf\xc3\xa9"});
  // Summed over all iterations, because SetBytesProcessed takes the total of the run and not the
  // size of one message.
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
  // The 1.0 keeps the division in floating point; integers would give 0 every time. The values run
  // from 1/3 to 1/20, mixing short decimals such as 0.25 with endless ones such as 1/3.
  for (int i = 0; i < 18; ++i) m.results.push_back({static_cast<MeasureKind>(i), 1.0 / (i + 3)});
  // 64 copies of 18 results each put 1152 numbers into one message.
  msg.measures.assign(64, m);
  for (auto _ : state) benchmark::DoNotOptimize(server_msg_to_json(msg));
}
BENCHMARK(BM_MeasureResults);

void BM_ItemsFrame10k(benchmark::State& state) {
  const std::string texts[] = {"ACK", "0x50", "START"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    // finish() below consumes the writer, so each iteration needs a new one, and its construction
    // is part of the measured time.
    ItemsFrameWriter w(1, false, 10000);
    // Even items take the texts "ACK" and "0x50", odd ones "0x50" and "START"; the offset stays at
    // 0 or 1, so a pair never runs past the three-element array.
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
  // The comma goes before every entry but the first. The modulo keeps the numbers within 16 bits,
  // so a list of 131072 entries counts from 0 to 65535 twice.
  for (int i = 0; i < n; ++i) s += fmt::format("{}{}", i ? "," : "", i % 65536);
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
// The second list has 128 times the entries of the first, so a drop in bytes per second between
// them shows parsing that grows faster than its input.
BENCHMARK(BM_ParseLongList)->Arg(1 << 10)->Arg(1 << 17);

void BM_PeekRequestId(benchmark::State& state) {
  // Reads the same text as BM_ParseTile, so the two times compare directly.
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::protocol::peek_request_id(kTile));
}
BENCHMARK(BM_PeekRequestId);

}  // namespace

BENCHMARK_MAIN();
