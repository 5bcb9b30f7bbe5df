#include "script/pattern/pattern_device.h"

#include <gtest/gtest.h>

namespace quarvel::script {
namespace {

// Records the chunks it is given; fails the upload numbered `fail_at`.
struct FakeGenerator : PatternGenerator {
  std::vector<std::vector<oci::OciInstruction>>* chunks;
  std::vector<uint32_t>* waits;
  int fail_at = -1;
  bool ready = true;
  explicit FakeGenerator(std::vector<std::vector<oci::OciInstruction>>* c, std::vector<uint32_t>* w)
      : chunks(c), waits(w) {}
  std::optional<std::string> run_chunk(const oci::ChunkView& chunk) override {
    if (static_cast<int>(chunks->size()) == fail_at) return std::string("pattern generator: starting the generator failed (stall)");
    chunks->emplace_back(chunk.program.begin(), chunk.program.end());
    return std::nullopt;
  }
  bool started() const override { return !chunks->empty(); }
  bool wait_done(uint32_t ms) override {
    waits->push_back(ms);
    return ready;
  }
};

PatternGeneratorRun make_run(std::string body) {
  PatternGeneratorRun run;
  run.source = "function on_pattern_generate() {\n" + std::move(body) + "\n}\n";
  run.context.channel_count = 18;
  run.context.sample_rate = 1'000'000;
  run.samples = 100;
  return run;
}

TEST(DevicePatternRun, ChunksGoToTheGeneratorAndWaitsReachIt) {
  std::vector<std::vector<oci::OciInstruction>> chunks;
  std::vector<uint32_t> waits;
  auto out = run_pattern_on_device(make_run(R"(
    const q = Quarvel;
    q.builder_set_io(0, 0);
    const before = q.builder_wait_done(5);  // nothing started yet
    for (let i = 0; i < 3; i++) { q.builder_add_step([1], 1000); q.builder_start_chunk(); }
    q.console_info_msg(before + " " + q.builder_wait_done(250) + " " + q.builder_wait_done());
  )"),
                                   std::make_unique<FakeGenerator>(&chunks, &waits));
  ASSERT_TRUE(std::holds_alternative<DevicePatternDone>(out)) << std::get<DevicePatternFailed>(out).text;
  auto& done = std::get<DevicePatternDone>(out);
  EXPECT_EQ(done.chunks_generated, 3u);
  ASSERT_NE(done.generator, nullptr);
  ASSERT_EQ(chunks.size(), 3u);
  // 1000 ticks: a prescaled step of one unit, a plain step of 488, the end of chunk.
  EXPECT_EQ(chunks[0], (std::vector<oci::OciInstruction>{oci::step(1, 0, 1, true), oci::step(1, 0, 488, false),
                                                          oci::end_of_chunk()}));
  EXPECT_EQ(waits, (std::vector<uint32_t>{250, 4294967295u}));
  EXPECT_NE(std::find(done.messages.begin(), done.messages.end(), "[info] true true true"), done.messages.end());
}

TEST(DevicePatternRun, AFailedUploadFailsTheRunUnlessAborted) {
  std::vector<std::vector<oci::OciInstruction>> chunks;
  std::vector<uint32_t> waits;
  auto gen = std::make_unique<FakeGenerator>(&chunks, &waits);
  gen->fail_at = 1;
  auto out = run_pattern_on_device(make_run(R"(
    Quarvel.builder_set_io(0, 0);
    for (let i = 0; i < 5; i++) { Quarvel.builder_add_step([1], 10); Quarvel.builder_start_chunk(); }
  )"),
                                   std::move(gen));
  ASSERT_TRUE(std::holds_alternative<DevicePatternFailed>(out));
  EXPECT_EQ(std::get<DevicePatternFailed>(out).text, "pattern generator: starting the generator failed (stall)");
  EXPECT_EQ(chunks.size(), 1u);  // the script stopped at the failure

  std::stop_source stop;
  stop.request_stop();
  PatternGeneratorRun aborted = make_run("while (true) {}");
  aborted.stop = stop.get_token();
  chunks.clear();
  auto partial = run_pattern_on_device(aborted, std::make_unique<FakeGenerator>(&chunks, &waits));
  EXPECT_TRUE(std::holds_alternative<DevicePatternDone>(partial));
}

}  // namespace
}  // namespace quarvel::script
