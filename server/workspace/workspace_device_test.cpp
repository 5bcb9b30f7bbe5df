/*
 * Checks the answers for each kind of device, and the default channel descriptions. The hardware
 * cases need a driver registry, so they run in an environment built on a fake model table; the
 * file and demo cases get by with a default-constructed one, because their branches never read it.
 * The expected names also show where driver names, saved names and numbered names apply.
 */
#include "workspace/workspace_device.h"

#include <gtest/gtest.h>

#include "workspace/channel_descs.h"
#include "workspace/test_doubles.h"

namespace quarvel {
namespace {

using testing_doubles::FakeModelTable;

TEST(WorkspaceDevice, HardwareChannelsByFamily) {
  const auto env = testing_doubles::environment_with(std::make_shared<FakeModelTable>());
  struct Case {
    const char* serial;
    uint32_t channels;
  };
  // Short and empty serials are cases too: they expect 9 channels rather than a failure.
  for (auto [serial, n] : {Case{"1005036123", 36}, Case{"1005054", 54}, Case{"1005018x", 18}, Case{"1003250", 4},
                           Case{"1003100", 4}, Case{"100421", 9}, Case{"42", 9}, Case{"", 9}})
    EXPECT_EQ(hardware_channel_count(*env, serial), n) << serial;

  WorkspaceDevice osprey = HardwareDevice{"1005036777", "osprey-m"};
  EXPECT_EQ(channel_count(*env, osprey), 36u);
  EXPECT_EQ(channel_name(*env, osprey, 0), "CH A1");
  EXPECT_EQ(channel_name(*env, osprey, 8), "CH A9");
  // Nine names share a letter: index 9 starts B, and 35 is 3 * 9 + 8, the ninth of D.
  EXPECT_EQ(channel_name(*env, osprey, 9), "CH B1");
  EXPECT_EQ(channel_name(*env, osprey, 35), "CH D9");
  EXPECT_EQ(device_key(osprey), "hw:1005036777");
  EXPECT_EQ(device_serial(osprey), "1005036777");

  WorkspaceDevice other = HardwareDevice{"77", "egret"};
  EXPECT_EQ(channel_count(*env, other), 9u);
  EXPECT_EQ(channel_name(*env, other, 8), "CH9");
  auto d = device_description(*env, other);
  EXPECT_EQ(d.name, "egret (sn 77)");
  ASSERT_EQ(d.channels.size(), 9u);
  EXPECT_EQ(d.channels[8].name, "CH9");
  EXPECT_EQ(d.channels[8].color, "#DEDEDE");
}

TEST(WorkspaceDevice, FileAndDemo) {
  const WorkspaceEnvironment env;
  WorkspaceDevice file =
      FileOrigin{"hw:1", "Saved", std::string("1"), {{"A", "#1", "L1"}, {"B", "#2", "L2"}, {"C", "#3", "L3"}}};
  EXPECT_EQ(channel_count(env, file), 3u);
  EXPECT_EQ(channel_name(env, file, 1), "B");
  // Index 5 is past the three saved channels, so the name falls back to the number 5 + 1.
  EXPECT_EQ(channel_name(env, file, 5), "CH6");
  EXPECT_EQ(device_key(file), "hw:1");
  EXPECT_FALSE(device_serial(file));  // a saved serial binds nothing
  EXPECT_EQ(device_description(env, file).name, "Saved");
  EXPECT_TRUE(is_file_device(file));

  WorkspaceDevice demo = DemoDevice{DemoModel::from_id("ospreys")};
  EXPECT_EQ(channel_count(env, demo), 18u);
  // channel_name numbers demo channels, while the description checked below carries the model's
  // own name for the same index.
  EXPECT_EQ(channel_name(env, demo, 9), "CH10");
  EXPECT_EQ(device_key(demo), "ospreys");
  EXPECT_EQ(device_description(env, demo).name, "Osprey-S (demo)");
  EXPECT_EQ(device_description(env, demo).channels[9].name, "G2 UART TX");
}

TEST(ChannelDescs, DefaultsAndLabels) {
  // The end is exclusive: 9 to 11 gives indexes 9 and 10, named CH10 and CH11, and equal bounds
  // give an empty list.
  auto d = default_channel_descs(9, 11);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].name, "CH10");
  EXPECT_EQ(d[0].ch_label, "CH10");
  EXPECT_EQ(d[0].color, "#AA5500");
  EXPECT_EQ(d[1].name, "CH11");
  EXPECT_EQ(d[1].color, "#EF0000");
  EXPECT_TRUE(default_channel_descs(3, 3).empty());
}

}  // namespace
}  // namespace quarvel
