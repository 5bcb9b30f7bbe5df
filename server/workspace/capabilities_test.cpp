/*
 * Checks how a device text becomes a capabilities reply with a fake model table that records its
 * lookups, with the built-in table, and with none. The fake shows which model id and channel count
 * a text leads to, the built-in table shows that its descriptions reach the reply unchanged, and
 * the run without a table pins which error wins.
 */
#include "workspace/capabilities.h"

#include <gtest/gtest.h>

#include "hw/demo/driver.h"
#include "hw/model_table/capability_table.h"
#include "workspace/test_doubles.h"

namespace quarvel {
namespace {

using testing_doubles::FakeModelTable;

TEST(Capabilities, DemoIdentity) {
  struct Case {
    const char* demo;
    const char* model;
    uint32_t channels;
  };
  // The Osprey demo ids lack the hyphen of their model ids; the others listed here map to
  // themselves.
  for (auto [demo, model, n] : {Case{"ospreys", "osprey-s", 18}, Case{"ospreym", "osprey-m", 36},
                                Case{"ospreyl", "osprey-l", 54}, Case{"heron-x", "heron-x", 9},
                                Case{"curlew-2", "curlew-2", 4}, Case{"plover", "plover", 4}}) {
    auto [id, count] = hw::demo::model_identity(*DemoModel::from_id(demo));
    EXPECT_EQ(id, model);
    EXPECT_EQ(count, n);
  }
}

TEST(Capabilities, ResolvesDeviceTexts) {
  auto table = std::make_shared<FakeModelTable>();
  const auto env = testing_doubles::environment_with(table);

  auto l = capabilities_for_model(*env, 4, "hw:1005054999");
  EXPECT_EQ(l.id, 4u);
  EXPECT_EQ(l.device, "hw:1005054999");
  EXPECT_FALSE(l.error);
  // One recorded lookup shows that the serial was resolved to a model and that the table was asked
  // once.
  ASSERT_EQ(table->asked.size(), 1u);
  EXPECT_EQ(table->asked[0], (std::pair<std::string, uint32_t>{"osprey-l", 54}));
  ASSERT_TRUE(l.caps.pre_trig_limit);
  EXPECT_EQ(l.caps.pre_trig_limit->kind, "ring");
  EXPECT_EQ(l.caps.pre_trig_limit->samples, 1000);

  auto m = capabilities_for_model(*env, 5, "ospreym");
  EXPECT_EQ(m.device, "ospreym");
  EXPECT_EQ(table->asked.back(), (std::pair<std::string, uint32_t>{"osprey-m", 36}));
  capabilities_for_model(*env, 5, "hw:1003250");
  EXPECT_EQ(table->asked.back(), (std::pair<std::string, uint32_t>{"plover", 4}));

  // The fake's mode decides the form of the limit: none leaves it unset, buffer names its kind.
  table->memory_mode = hw::MemoryMode::none;
  EXPECT_FALSE(capabilities_for_model(*env, 5, "heron").caps.pre_trig_limit);
  table->memory_mode = hw::MemoryMode::buffer;
  EXPECT_EQ(capabilities_for_model(*env, 5, "heron").caps.pre_trig_limit->kind, "buffer");

  // Taken before the failing texts and compared after them: an unknown device must be refused
  // before its capabilities are looked up.
  const size_t asked = table->asked.size();
  struct Case {
    const char* text;
    const char* error;
  };
  // Matching is exact. "HW:" is not the serial prefix, so that text is tried as a demo id and
  // fails, and "hw:" leaves an empty serial that has no family.
  for (auto [text, error] : {Case{"hw:1005", "unknown device: hw:1005"}, Case{"HW:1005054", "unknown device: HW:1005054"},
                             Case{"", "unknown device: "}, Case{"hw:", "unknown device: hw:"},
                             Case{"Heron", "unknown device: Heron"}}) {
    auto u = capabilities_for_model(*env, 9, text);
    EXPECT_EQ(u.error, error);
    EXPECT_EQ(u.device, text);
    EXPECT_TRUE(u.caps.sample_rates.empty());
    // The edge is the one capability that error_reply fills in; the checks around it expect
    // defaults.
    EXPECT_EQ(u.caps.default_state_edge, "rising");
    EXPECT_FALSE(u.caps.pre_trig_limit);
    EXPECT_FALSE(u.caps.custom_threshold);
    EXPECT_EQ(u.caps.trigger_engines, 0u);
  }
  EXPECT_EQ(table->asked.size(), asked);
}

TEST(Capabilities, TheBuiltInTableAnswersEveryModel) {
  const auto env = testing_doubles::environment_with(std::make_shared<hw::BuiltInModelTable>());
  for (const char* demo : {"curlew-1", "curlew-2", "curlew-3", "curlew-4", "plover", "heron", "heron-x", "egret",
                           "egret-x", "ospreys", "ospreym", "ospreyl"}) {
    auto [id, channels] = hw::demo::model_identity(*DemoModel::from_id(demo));
    auto r = capabilities_for_model(*env, 1, demo);
    EXPECT_FALSE(r.error) << demo;
    // Comparing whole descriptions means that any field lost or altered on the way to the reply
    // fails here.
    EXPECT_EQ(r.caps, hw::model_capabilities(id, channels)) << demo;
  }
  auto l = capabilities_for_model(*env, 2, "hw:1005054999");
  EXPECT_EQ(l.caps, hw::model_capabilities("osprey-l", 54));
  auto x = capabilities_for_model(*env, 3, "hw:1004211");
  EXPECT_EQ(x.caps.industrial_inputs.size(), 6u);
  EXPECT_EQ(x.caps.sample_rates, std::vector<uint64_t>{200000000});
  EXPECT_EQ(capabilities_for_model(*env, 4, "hw:1005").error, "unknown device: hw:1005");
}

// A demo id is looked up before the table is required, so "nope" is unknown while "heron" is not
// available.
TEST(Capabilities, WithoutModelTableKnownDevicesGetAnHonestError) {
  const WorkspaceEnvironment env;
  const std::string na = "the device model table is not available in this build";
  struct Case {
    const char* text;
    std::string error;
  };
  // Without the table no serial can be judged, so no "hw:" text is called unknown.
  for (const auto& [text, error] : {Case{"heron", na}, Case{"hw:1005054999", na}, Case{"hw:1005", na},
                                    Case{"nope", "unknown device: nope"}, Case{"HW:1005054", "unknown device: HW:1005054"},
                                    Case{"", "unknown device: "}}) {
    auto r = capabilities_for_model(env, 1, text);
    EXPECT_EQ(r.error, error) << text;
    EXPECT_EQ(r.device, text);
    EXPECT_TRUE(r.caps.sample_rates.empty()) << text;
    EXPECT_FALSE(r.caps.pre_trig_limit) << text;
  }
}

}  // namespace
}  // namespace quarvel
