/*
 * Runs small scripts through run_pattern_on_device with a GeneratorDouble in place of hardware.
 * The double's records are shared pointers, copied before the generator is moved into the run, so
 * they can be read afterwards whether or not the generator comes back.
 */
#include "script/pattern/pattern_device.h"

#include <gtest/gtest.h>

#include "script/pattern/generator_double.h"

namespace quarvel::script {
namespace {

// Wraps the body in the entry function that the run calls. The 100 samples do not cut a device run
// short, because start_chunk returns before it looks at the preview window.
PatternGeneratorRun device_run(std::string body) {
  PatternGeneratorRun run;
  run.source = "function on_pattern_generate() {\n" + std::move(body) + "\n}\n";
  run.context.channel_count = 18;
  run.context.sample_rate = 1'000'000;
  run.samples = 100;
  return run;
}

TEST(DevicePatternRun, ChunksGoToTheGeneratorAndWaitsReachIt) {
  auto gen = std::make_unique<GeneratorDouble>();
  auto chunks_seen = gen->chunks;
  auto waits_seen = gen->waits;
  auto out = run_pattern_on_device(device_run(R"(
    const q = Quarvel;
    q.builder_set_io(0, 0);
    const before = q.builder_wait_done(5);  // nothing started yet
    for (let i = 0; i < 3; i++) { q.builder_add_step([1], 1000); q.builder_start_chunk(); }
    q.console_info_msg(before + " " + q.builder_wait_done(250) + " " + q.builder_wait_done());
  )"),
                                   std::move(gen));
  ASSERT_TRUE(std::holds_alternative<DevicePatternDone>(out)) << std::get<DevicePatternFailed>(out).text;
  const auto& chunks = *chunks_seen;
  const auto& waits = *waits_seen;
  auto& done = std::get<DevicePatternDone>(out);
  EXPECT_EQ(done.chunks_generated, 3u);
  ASSERT_NE(done.generator, nullptr);
  ASSERT_EQ(chunks.size(), 3u);
  // 1000 ticks: a prescaled step of one unit, a plain step of 488, the end of chunk.
  EXPECT_EQ(chunks[0], (std::vector<oci::OciInstruction>{oci::step(1, 0, 1, true), oci::step(1, 0, 488, false),
                                                          oci::end_of_chunk()}));
  // Only two waits arrive: the first call came before any upload and was answered true without
  // reaching the generator. The call without an argument arrives as the 32-bit maximum.
  EXPECT_EQ(waits, (std::vector<uint32_t>{250, 4294967295u}));
  EXPECT_NE(std::find(done.messages.begin(), done.messages.end(), "[info] true true true"), done.messages.end());
}

TEST(DevicePatternRun, AFailedUploadFailsTheRunUnlessAborted) {
  auto gen = std::make_unique<GeneratorDouble>();
  auto chunks = gen->chunks;
  // The double compares this with the number of chunks stored, so the first upload passes and the
  // second fails.
  gen->fail_at = 1;
  auto out = run_pattern_on_device(device_run(R"(
    Quarvel.builder_set_io(0, 0);
    for (let i = 0; i < 5; i++) { Quarvel.builder_add_step([1], 10); Quarvel.builder_start_chunk(); }
  )"),
                                   std::move(gen));
  ASSERT_TRUE(std::holds_alternative<DevicePatternFailed>(out));
  EXPECT_EQ(std::get<DevicePatternFailed>(out).text, "pattern generator: starting the generator failed (stall)");
  EXPECT_EQ(chunks->size(), 1u);  // the script stopped at the failure

  std::stop_source stop;
  // Requested before the run starts, so the endless loop is interrupted and the run counts as
  // done, not failed.
  stop.request_stop();
  PatternGeneratorRun aborted = device_run("while (true) {}");
  aborted.stop = stop.get_token();
  auto partial = run_pattern_on_device(aborted, std::make_unique<GeneratorDouble>());
  EXPECT_TRUE(std::holds_alternative<DevicePatternDone>(partial));
}

}  // namespace
}  // namespace quarvel::script
