/*
 * Pins the model table and the channel descriptions built from it. The first test compares each
 * row with literal values, and the others check names, labels and colours for ungrouped and
 * grouped models.
 */
#include "device/demo_model.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(DemoModel, TableRowsAndChannelCounts) {
  struct Row {
    const char* id;
    const char* name;
    uint32_t channels;
    uint64_t rate;
    uint64_t depth;
  };
  // Channel counts are literals, independent of the code under test: 2 + 2 = 4 for the small
  // models, 9 for the full ones, and 18, 36 and 54 with 2, 4 and 6 groups.
  const Row rows[] = {
      {"plover", "Plover (demo)", 4, 250000000, 2000000000},
      {"curlew-1", "Curlew-1 (demo)", 4, 25000000, 256000},
      {"curlew-2", "Curlew-2 (demo)", 4, 50000000, 1000000},
      {"curlew-3", "Curlew-3 (demo)", 4, 100000000, 2000000},
      {"curlew-4", "Curlew-4 (demo)", 4, 200000000, 4000000},
      {"heron", "Heron (demo)", 9, 200000000, 800000000},
      {"heron-x", "Heron-X (demo)", 9, 200000000, 800000000},
      {"egret", "Egret (demo)", 9, 250000000, 2000000000},
      {"egret-x", "Egret-X (demo)", 9, 250000000, 2000000000},
      {"ospreys", "Osprey-S (demo)", 18, 1000000000, 10000000000},
      {"ospreym", "Osprey-M (demo)", 36, 1000000000, 10000000000},
      {"ospreyl", "Osprey-L (demo)", 54, 1000000000, 10000000000},
  };
  // A model added to the table without a row here fails at this point.
  ASSERT_EQ(DemoModel::all().size(), std::size(rows));
  for (const auto& r : rows) {
    const DemoModel* m = DemoModel::from_id(r.id);
    // Must be an ASSERT, since the lines below dereference m.
    ASSERT_TRUE(m) << r.id;
    EXPECT_EQ(m->display_name, r.name);
    EXPECT_EQ(m->channel_count(), r.channels) << r.id;
    EXPECT_EQ(device_channel_descs(*m).size(), r.channels) << r.id;
    EXPECT_EQ(m->max_sample_rate, r.rate);
    EXPECT_EQ(m->max_depth, r.depth);
  }
  EXPECT_FALSE(DemoModel::from_id("Heron"));
  EXPECT_FALSE(DemoModel::from_id(""));
  // The hyphen belongs to the display name only; the id is "ospreym".
  EXPECT_FALSE(DemoModel::from_id("osprey-m"));
}

TEST(DemoModel, HeronChannels) {
  auto d = device_channel_descs(*DemoModel::from_id("heron"));
  const char* names[] = {"UART TX", "UART RX", "SPI CS", "SPI CLK", "SPI MOSI", "I2C SCL", "I2C SDA", "PWM",
                         "CLK \xC2\xBD" "Fs"};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(d[i].name, names[i]);
    EXPECT_EQ(d[i].ch_label, "CH" + std::to_string(i + 1));
  }
  EXPECT_EQ(d[0].color, "#AA5500");
  EXPECT_EQ(d[8].color, "#DEDEDE");
}

TEST(DemoModel, GroupedChannelsRestartPaletteAndLetter) {
  auto d = device_channel_descs(*DemoModel::from_id("ospreym"));
  ASSERT_EQ(d.size(), 36u);
  // With 9 channels per group, index 9 is the first channel of group 2, where the palette starts
  // over.
  EXPECT_EQ(d[9].name, "G2 UART TX");
  EXPECT_EQ(d[9].ch_label, "CH B1");
  EXPECT_EQ(d[9].color, "#AA5500");
  EXPECT_EQ(d[0].name, "G1 UART TX");
  // 35 = 3 * 9 + 8, so this is the ninth channel of the fourth group, letter D.
  EXPECT_EQ(d[35].ch_label, "CH D9");
  auto p = device_channel_descs(*DemoModel::from_id("curlew-2"));
  // The small models have no SPI kind, so the I2C pair follows the two UART channels at indexes 2
  // and 3.
  EXPECT_EQ(p[3].name, "I2C SDA");
  EXPECT_EQ(p[3].color, "#00E700");
  EXPECT_EQ(p[3].ch_label, "CH4");
}

}  // namespace
}  // namespace quarvel
