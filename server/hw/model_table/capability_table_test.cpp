/*
 * Compares the description built for each model with literal values, so a change to a shared
 * builder shows up in the models derived from it. The Egret tests come first because the Heron and
 * Plover start from its result. Later tests cover ids that match no model, a channel count of zero
 * and the depth series by itself. The last one goes through BuiltInModelTable, which reshapes the
 * pre-trigger limit and also answers questions about serials.
 */
#include "hw/model_table/capability_table.h"

#include <gtest/gtest.h>

#include "hw/model_table/model_table.h"

namespace quarvel::hw {
namespace {

using Strings = std::vector<std::string>;
using U16s = std::vector<uint16_t>;

// Six decades of 1, 2 and 5 from a million make 18 entries, and the limit itself is the 19th.
const std::vector<int64_t> kHardwareDepths{
    1000000,      2000000,      5000000,      10000000,      20000000,      50000000,     100000000,
    200000000,    500000000,    1000000000,   2000000000,    5000000000,    10000000000,  20000000000,
    50000000000,  100000000000, 200000000000, 500000000000,  1000000000000};

TEST(ModelCapabilities, EgretAndEgretX) {
  const auto c = model_capabilities("egret", 9);
  EXPECT_EQ(c.sample_rates, (std::vector<uint64_t>{250000000, 125000000, 25000000, 12500000, 6250000, 2500000}));
  EXPECT_EQ(c.sample_depths, kHardwareDepths);
  EXPECT_EQ(c.logic_levels, (std::vector<float>{1.8f, 2.5f, 3.3f, 5.0f}));
  EXPECT_FALSE(c.custom_threshold);
  EXPECT_EQ(c.logic_level_groups, (Strings{"CH1 to CH3", "CH4 to CH6", "CH7 to CH9"}));
  EXPECT_TRUE(c.probes.empty());
  EXPECT_EQ(c.state_clock_channels, U16s{8});
  EXPECT_EQ(c.default_state_edge, "rising");
  EXPECT_TRUE(c.industrial_inputs.empty());
  EXPECT_FALSE(c.channel_pulls || c.per_channel_threshold || c.pattern_generator || c.signal_generator);
  EXPECT_FALSE(c.channel_io);
  EXPECT_EQ(c.pre_trig_limit, (PreTrigLimit{"buffer", 650000000}));
  EXPECT_EQ(c.trigger_engines, 2u);
  EXPECT_TRUE(c.can_ext_trig_in && c.can_ext_trig_out);
  EXPECT_EQ(c.trig_timing, (TrigTiming{125000000, 9, 16, 1907, 128}));

  const auto x = model_capabilities("egret-x", 9);
  const std::vector<IndustrialInputInfo> table_e{{0, "CAN bus", true},    {1, "RS485 1", true},
                                                 {2, "RS485 2", true},    {3, "RS232 Rx2", false},
                                                 {4, "RS232 Rx1", false}, {5, "LIN bus", false}};
  EXPECT_EQ(x.industrial_inputs, table_e);
  // Clearing the one list that should differ and comparing the whole description shows that the x
  // variant changes nothing else.
  auto without = x;
  without.industrial_inputs.clear();
  EXPECT_EQ(without, c);

  // With eight channels the third group is short and stops at CH8.
  EXPECT_EQ(model_capabilities("egret", 8).logic_level_groups, (Strings{"CH1 to CH3", "CH4 to CH6", "CH7 to CH8"}));
}

TEST(ModelCapabilities, HeronX) {
  const auto c = model_capabilities("heron-x", 9);
  EXPECT_EQ(c.sample_rates, std::vector<uint64_t>{200000000});
  EXPECT_EQ(c.sample_depths, kHardwareDepths);
  const std::vector<IndustrialInputInfo> table_h{{0, "LIN bus", false},   {1, "RS232 Rx2", false},
                                                 {2, "RS232 Rx1", false}, {3, "RS485 2", true},
                                                 {4, "RS485 1", true},    {5, "CAN bus", true}};
  // This order differs from the Egret's, so the check also catches the Egret table leaking through
  // the shared builder.
  EXPECT_EQ(c.industrial_inputs, table_h);
  // The Egret description sets a limit and the Heron builder has to remove it again.
  EXPECT_FALSE(c.pre_trig_limit);
  EXPECT_EQ(c.state_clock_channels, U16s{8});
  EXPECT_EQ(c.trig_timing, (TrigTiming{200000000, 9, 16, 3051, 128}));
  EXPECT_TRUE(model_capabilities("heron", 9).industrial_inputs.empty());
}

TEST(ModelCapabilities, Plover) {
  const auto c = model_capabilities("plover", 4);
  // The rates are inherited, so they are compared with the Egret's instead of a second copy of the
  // list.
  EXPECT_EQ(c.sample_rates, model_capabilities("egret", 4).sample_rates);
  // One group covers all four channels; grouping by three would have given two.
  EXPECT_EQ(c.logic_level_groups, Strings{"CH1 to CH4"});
  EXPECT_TRUE(c.state_clock_channels.empty());
  EXPECT_EQ(c.pre_trig_limit, (PreTrigLimit{"ring", 2673800000}));
  EXPECT_FALSE(c.can_ext_trig_in || c.can_ext_trig_out);
  EXPECT_EQ(c.trigger_engines, 2u);
  EXPECT_EQ(c.trig_timing, (TrigTiming{125000000, 9, 16, 1907, 128}));
}

TEST(ModelCapabilities, OspreyModels) {
  const auto m = model_capabilities("osprey-m", 36);
  EXPECT_EQ(m.probes, (Strings{"Probe A", "Probe B", "Probe C", "Probe D"}));
  EXPECT_EQ(m.logic_level_groups, m.probes);
  // Two blocks of 18 channels: 8 and 17, then the same pair plus 18.
  EXPECT_EQ(m.state_clock_channels, (U16s{8, 17, 26, 35}));
  EXPECT_EQ(m.trigger_engines, 1u);
  EXPECT_EQ(m.sample_rates,
            (std::vector<uint64_t>{1000000000, 500000000, 250000000, 125000000, 50000000, 25000000, 10000000, 5000000}));
  // The Osprey has no fixed levels; the threshold range takes their place, with presets that pair
  // each logic level with half its voltage.
  EXPECT_TRUE(m.logic_levels.empty());
  EXPECT_EQ(m.custom_threshold,
            (ThresholdRange{0.0f, 3.0f, 0.025f, {{1.8f, 0.9f}, {3.3f, 1.65f}, {5.0f, 2.5f}}}));
  EXPECT_TRUE(m.channel_pulls && m.pattern_generator);
  EXPECT_FALSE(m.signal_generator || m.pre_trig_limit);
  EXPECT_EQ(m.trig_timing, (TrigTiming{250000000, 11, 32, 2000, 256}));

  const auto s = model_capabilities("osprey-s", 18);
  EXPECT_EQ(s.probes, (Strings{"Probe A", "Probe B"}));
  EXPECT_EQ(s.state_clock_channels, (U16s{8, 17}));
  EXPECT_EQ(s.trigger_engines, 2u);
  EXPECT_EQ(model_capabilities("osprey-l", 54).probes.size(), 6u);
  EXPECT_EQ(model_capabilities("osprey-l", 54).trigger_engines, 1u);
}

TEST(ModelCapabilities, CurlewModels) {
  const auto c1 = model_capabilities("curlew-1", 4);
  // The nine slowest rates of the family table; each later model adds one faster rate at the
  // front, up to twelve for curlew-4.
  EXPECT_EQ(c1.sample_rates, (std::vector<uint64_t>{25000000, 10000000, 5000000, 1000000, 500000, 250000, 100000,
                                                    50000, 10000}));
  // 500000 would pass the limit, so the series goes from 200000 straight to 256000.
  EXPECT_EQ(c1.sample_depths,
            (std::vector<int64_t>{1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 256000}));
  EXPECT_EQ(c1.logic_levels, std::vector<float>{3.3f});
  EXPECT_EQ(c1.logic_level_groups, Strings{"CH1 to CH4"});
  EXPECT_EQ(c1.pre_trig_limit, (PreTrigLimit{"ring", 256000}));
  EXPECT_EQ(c1.channel_io, (ChannelIoCaps{.open_drain = false, .pulls = true, .input_impedance_ohm = 100000,
                                          .series_ohm = 270, .series_on_input = true}));
  EXPECT_TRUE(c1.differential_pairs.empty());
  EXPECT_TRUE(c1.signal_generator);
  EXPECT_FALSE(c1.pattern_generator || c1.can_ext_trig_in || c1.can_ext_trig_out);
  EXPECT_EQ(c1.trigger_engines, 1u);
  EXPECT_EQ(c1.trig_timing, (TrigTiming{100000000, 9, 16, 1525, 128}));

  const auto c3 = model_capabilities("curlew-3", 4);
  EXPECT_EQ(c3.differential_pairs, (std::vector<DifferentialPair>{{0, 1}}));
  EXPECT_EQ(c3.sample_rates.size(), 11u);

  const auto c4 = model_capabilities("curlew-4", 4);
  EXPECT_EQ(c4.sample_rates.size(), 12u);
  EXPECT_EQ(c4.sample_rates.front(), 200000000u);
  // Looking at the last three entries is enough to see the cut: 5000000 is over the limit, so
  // 4000000 closes the list.
  const std::vector<int64_t> tail(c4.sample_depths.end() - 3, c4.sample_depths.end());
  EXPECT_EQ(tail, (std::vector<int64_t>{1000000, 2000000, 4000000}));
  EXPECT_EQ(c4.differential_pairs, (std::vector<DifferentialPair>{{0, 1}, {2, 3}}));
  EXPECT_EQ(c4.logic_levels, (std::vector<float>{1.8f, 2.8f, 3.3f, 3.6f, 5.0f}));
  EXPECT_TRUE(c4.channel_io->open_drain);
  EXPECT_EQ(c4.channel_io->input_impedance_ohm, 1000000u);
  EXPECT_FALSE(c4.channel_io->series_on_input);
}

TEST(ModelCapabilities, FamilyIdsAndUnknownIdsGetTheEgretDescription) {
  const auto egret = model_capabilities("egret", 9);
  // The match is exact, so the capital in Heron and the missing hyphen in ospreym both miss. The
  // plain family ids matter in practice: model_id returns them for an Osprey or Curlew serial with
  // no listed prefix. None of these ids ends in x, so the industrial inputs stay empty.
  for (std::string_view id : {"osprey", "curlew", "", "Heron", "ospreym"}) EXPECT_EQ(model_capabilities(id, 9), egret) << id;
}

TEST(ModelCapabilities, NoChannels) {
  EXPECT_TRUE(model_capabilities("egret", 0).logic_level_groups.empty());
  // The Heron's clock channel is a constant and survives a count of zero, while the Osprey's are
  // worked out from blocks of 18 and vanish with the channels.
  EXPECT_EQ(model_capabilities("heron", 0).state_clock_channels, U16s{8});
  EXPECT_TRUE(model_capabilities("osprey-s", 0).probes.empty());
  EXPECT_TRUE(model_capabilities("osprey-s", 0).state_clock_channels.empty());
  // The single group is printed without looking at the count, so zero channels still give one
  // name.
  EXPECT_EQ(model_capabilities("plover", 0).logic_level_groups, Strings{"CH1 to CH0"});
}

TEST(ModelCapabilities, DepthSeries) {
  EXPECT_EQ(depth_series(1000000, 1000000000000), kHardwareDepths);
  EXPECT_EQ(depth_series(1000, 4000000).back(), 4000000);
  // A base equal to the limit skips the loop and leaves the limit alone.
  EXPECT_EQ(depth_series(1000, 1000), std::vector<int64_t>{1000});
}

// The description holds one optional with a mode name and a number. The table splits it into a
// memory mode and a plain limit and clears the original, so the limit is kept in one place. A
// model without a limit, such as osprey-l, gets the mode none.
TEST(BuiltInModelTable, MovesThePreTriggerLimitIntoTheMemoryMode) {
  const BuiltInModelTable table;
  auto egret = table.model_capabilities("egret", 9);
  EXPECT_EQ(egret.memory_mode, MemoryMode::buffer);
  EXPECT_EQ(egret.pre_trig_limit, 650000000);
  EXPECT_FALSE(egret.caps.pre_trig_limit);
  EXPECT_EQ(table.model_capabilities("curlew-2", 4).memory_mode, MemoryMode::ring);
  EXPECT_EQ(table.model_capabilities("curlew-2", 4).pre_trig_limit, 1000000);
  EXPECT_EQ(table.model_capabilities("osprey-l", 54).memory_mode, MemoryMode::none);
  EXPECT_EQ(table.family_from_serial("1003250"), DeviceFamily::plover);
  // The seventh character picks the x variant; the first six already make the serial a Heron.
  EXPECT_EQ(table.model_id(DeviceFamily::heron, "1004211"), "heron-x");
  EXPECT_EQ(table.display_name(DeviceFamily::osprey, "1005036"), "Osprey-M");
}

}  // namespace
}  // namespace quarvel::hw
