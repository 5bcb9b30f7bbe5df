/*
 * Checks how demo builder instances are run and how their channel outputs are merged, with a fake
 * engine whose output depends on the file name. job_of puts the engine into a test environment and
 * makes one instance per file name; the tests then run the job and compare the edge lists channel
 * by channel. A separate test checks which item kind bytes map to a GUI item type.
 */
#include "workspace/demo_builders.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "script/gui_item_kind.h"
#include "workspace/test_doubles.h"

namespace quarvel {
namespace {

using testing_doubles::FakeBuilderEngine;
using Edges = std::vector<script::Edge>;

// With the default null engine the job has nothing to run its instances with, which is the case
// WithoutEngineEveryChannelIsSynthesized needs.
DemoBuilderJob job_of(std::vector<std::string> files, uint32_t channels,
                      std::shared_ptr<script::BuilderEngine> engine = nullptr) {
  DemoBuilderJob job;
  auto env = testing_doubles::test_environment();
  env->builder_engine = std::move(engine);
  job.env = env;
  for (auto& f : files) job.instances.push_back({f, "inst " + f, "source of " + f, {}});
  job.device_name = "Heron (demo)";
  job.channel_count = channels;
  job.sample_rate = 1000;
  job.samples = 500;
  return job;
}

// For nine channels, a.js fills 0 and 2 and b.js fills 2 to 11. Channel 2 must therefore come from
// b.js, channel 0 must survive from a.js, channel 1 stays empty and 9 to 11 are cut. The failure
// of fail.js must not stop the instances after it.
TEST(DemoBuilders, LaterInstancesWinAndOutputsPastTheChannelsAreDropped) {
  auto engine = std::make_shared<FakeBuilderEngine>([](const script::BuilderRun& run) -> Result<script::BuilderOutput, std::string> {
    EXPECT_FALSE(run.signal_builder);
    EXPECT_EQ(run.samples, 500);
    EXPECT_EQ(run.context.sample_rate, 1000u);
    EXPECT_TRUE(run.stop.stop_possible());
    script::BuilderOutput out;
    out.lines = {"hello"};
    // Returning the error discards `out`, so no "hello" is expected in the log for this instance.
    if (run.file_name == "fail.js") return err(std::string("boom"));
    if (run.file_name == "a.js") {
      out.lines.push_back("again");
      out.channels.resize(3);
      out.channels[2] = Edges{{1, true}};
      out.channels[0] = Edges{{5, true}};
    } else {
      out.channels.resize(12);
      out.channels[2] = Edges{{2, true}};
      for (size_t c = 3; c < 12; ++c) out.channels[c] = Edges{{static_cast<int64_t>(c), true}};
    }
    return out;
  });
  std::stop_source stop;
  // Flushed before the capture to keep earlier lines out of it, and again after the run so that
  // its lines have arrived when the text is read.
  flush_log();
  testing::internal::CaptureStderr();
  auto result = run_demo_builders(job_of({"fail.js", "a.js", "b.js"}, 9, engine), stop.get_token());
  flush_log();
  // The server log's console copy carries each line alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "demo builder [inst fail.js] failed: boom\n"
            "demo builder [inst a.js]: hello\n"
            "demo builder [inst a.js]: again\n"
            "demo builder [inst a.js]: done\n"
            "demo builder [inst b.js]: hello\n"
            "demo builder [inst b.js]: done\n");
  EXPECT_EQ(engine->runs, (std::vector<std::string>{"fail.js", "a.js", "b.js"}));
  ASSERT_EQ(result.size(), 9u);
  EXPECT_EQ(result[0], (Edges{{5, true}}));
  EXPECT_FALSE(result[1]);
  EXPECT_EQ(result[2], (Edges{{2, true}}));
  EXPECT_EQ(result[8], (Edges{{8, true}}));
}

TEST(DemoBuilders, WithoutEngineEveryChannelIsSynthesized) {
  auto result = run_demo_builders(job_of({"a.js"}, 4), std::stop_token{});
  ASSERT_EQ(result.size(), 4u);
  for (auto& r : result) EXPECT_FALSE(r);
}

TEST(DemoBuilders, GuiItemKinds) {
  struct Case {
    uint8_t kind;
    std::optional<GuiItemType> type;
  };
  // 15 is the highest kind here that has a type; 16 and 255 must give nullopt.
  for (auto [kind, type] : {Case{0, GuiItemType::combo}, Case{2, GuiItemType::ch_selector},
                            Case{12, GuiItemType::selectable_containers}, Case{15, GuiItemType::engineering_input},
                            Case{16, std::nullopt}, Case{255, std::nullopt}})
    EXPECT_EQ(script::gui_item_type(kind), type) << int(kind);
}

}  // namespace
}  // namespace quarvel
