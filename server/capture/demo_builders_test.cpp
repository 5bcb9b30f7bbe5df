/*
 * Checks how run_demo_builders merges several scripts and logs each of them, what it yields with
 * no engine, and how numeric kinds map to GUI item types. job_of builds the job around a test
 * environment whose engine is null unless the test passes one.
 */
#include "capture/demo_builders.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "script/builder/builder_engine.h"
#include "script/gui_item_kind.h"
#include "workspace/test_doubles.h"

namespace quarvel {
namespace {

using Edges = std::vector<script::Edge>;

struct Script {
  std::string file;
  std::string source;
};

// The rate of 1000 and the length of 500 are the numbers that a.js prints back.
DemoBuilderJob job_of(std::vector<Script> scripts, uint32_t channels,
                      std::shared_ptr<script::BuilderEngine> engine = nullptr) {
  DemoBuilderJob job;
  auto env = testing_doubles::test_environment();
  env->builder_engine = std::move(engine);
  job.env = env;
  for (auto& s : scripts) job.instances.push_back({s.file, "inst " + s.file, s.source, {}});
  job.device_name = "Heron (demo)";
  job.channel_count = channels;
  job.sample_rate = 1000;
  job.samples = 500;
  return job;
}

TEST(DemoBuilders, LaterInstancesWinAndEachScriptsLinesAreLogged) {
  const std::vector<Script> scripts = {
      {"fail.js", "function on_build_demo_signals() { throw new Error('boom'); }"},
      {"a.js", R"js(function on_build_demo_signals() {
         Quarvel.console_info_msg('hello ' + Quarvel.builder_get_sample_rate() + ' ' +
                                  Quarvel.builder_get_maximum_samples_count());
         Quarvel.builder_add_samples(0, 0, 5);
         Quarvel.builder_add_samples(0, 1, 600);
         Quarvel.builder_add_samples(2, 0, 1);
         Quarvel.builder_add_samples(2, 1, 1);
       })js"},
      {"b.js", R"js(function on_build_demo_signals() {
         Quarvel.builder_add_cycles(2, 0.5, 4, 2);
         for (var c = 3; c < 12; c++) Quarvel.builder_add_samples(c, 1, c);
       })js"},
      {"signals.js", "function on_build_signals() {}"},
  };
  std::stop_source stop;
  // Flushed before the capture so that earlier lines stay out of it, and again after the run so
  // that its own lines are in.
  flush_log();
  testing::internal::CaptureStderr();
  auto result = run_demo_builders(job_of(scripts, 9, std::make_shared<script::ScriptBuilderEngine>()), stop.get_token());
  flush_log();
  // The server log's console copy carries each line alone.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("demo builder [inst fail.js] failed: boom\n"), std::string::npos) << log;
  // One search string for four lines: they must follow each other in instance order with nothing
  // in between.
  EXPECT_NE(log.find("demo builder [inst a.js]: [info] hello 1000 500\n"
                     "demo builder [inst a.js]: done\n"
                     "demo builder [inst b.js]: done\n"
                     "demo builder [inst signals.js] failed: on_build_demo_signals not found\n"),
            std::string::npos)
      << log;
  ASSERT_EQ(result.size(), 9u);
  EXPECT_EQ(result[0], (Edges{{5, true}}));  // cut at the capture's 500 samples
  EXPECT_FALSE(result[1]);
  // The four edges are b.js's two cycles of 4 samples at half duty; nothing of a.js's own signal
  // on channel 2 is left.
  EXPECT_EQ(result[2], (Edges{{0, true}, {2, false}, {4, true}, {6, false}}));
  // Channel 8 is high for 8 samples from 0, and the run's end adds no edge. b.js also fills
  // channels 9 to 11, which the nine-channel result drops.
  EXPECT_EQ(result[8], (Edges{{0, true}}));
}

TEST(DemoBuilders, WithoutEngineEveryChannelIsSynthesized) {
  auto result = run_demo_builders(job_of({{"a.js", "function on_build_demo_signals() {}"}}, 4), std::stop_token{});
  ASSERT_EQ(result.size(), 4u);
  for (auto& r : result) EXPECT_FALSE(r);
}

TEST(DemoBuilders, GuiItemKinds) {
  struct Case {
    uint8_t kind;
    std::optional<GuiItemType> type;
  };
  // 15 is the last kind with a type here; 16 and 255 must give nullopt, not a wrong type.
  for (auto [kind, type] : {Case{0, GuiItemType::combo}, Case{2, GuiItemType::ch_selector},
                            Case{12, GuiItemType::selectable_containers}, Case{15, GuiItemType::engineering_input},
                            Case{16, std::nullopt}, Case{255, std::nullopt}})
    EXPECT_EQ(script::gui_item_type(kind), type) << int(kind);
}

}  // namespace
}  // namespace quarvel
