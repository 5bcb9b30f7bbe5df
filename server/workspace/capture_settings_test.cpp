/*
 * Checks the pure conversions that turn a capture request into device values: sample rates,
 * thresholds, text codes, the pre-trigger share and the Curlew's memory split. Each test walks a
 * table of inputs and wanted results, so an edge case is one more row. The expectations print the
 * input on failure, which tells the rows apart. The functions keep no state between calls, so the
 * order of rows and tests does not matter.
 */
#include "workspace/capture_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workspace/test_doubles.h"

namespace quarvel::capture_settings {
namespace {


TEST(CaptureSettings, RatesPerModel) {
  struct Case {
    uint64_t (*snap)(uint64_t);
    uint64_t requested, want;
  };
  // Requests round down to an offered rate instead of to the nearest one: 130000000 becomes
  // 125000000 on the Egret, and 9999999 falls to 5000000 on the Osprey although 10000000 is one
  // step away. Requests above the top rate end at the top rate.
  const Case cases[] = {
      {snap_osprey_rate, 300000000, 250000000}, {snap_osprey_rate, 9999999, 5000000},
      {snap_osprey_rate, 10000000, 10000000},   {snap_osprey_rate, 2000000000, 1000000000},
      {snap_egret_rate, 6249999, 2500000},      {snap_egret_rate, 6250000, 6250000},
      {snap_egret_rate, 250000000, 250000000},  {snap_egret_rate, 130000000, 125000000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.snap(c.requested), c.want) << c.requested;
  // A request that does not fit 32 bits counts as absent: 2^32 yields the fallback of 250000000,
  // while 2^32 - 1 still passes through unchanged.
  EXPECT_EQ(snap_egret_rate(requested_rate(uint64_t{1} << 32, 250000000)), 250000000u);
  EXPECT_EQ(requested_rate(std::nullopt, 7), 7u);
  EXPECT_EQ(requested_rate((uint64_t{1} << 32) - 1, 7), (uint64_t{1} << 32) - 1);

  struct Curlew {
    uint64_t requested;
    uint8_t model;
    uint64_t want;
  };
  // The model sets the ceiling: 200000000 becomes 25000000 on model 0 but stays as it is on model
  // 3. Below the range both give 10000.
  for (auto [r, m, want] : {Curlew{30000000, 1, 25000000}, Curlew{200000000, 0, 25000000},
                            Curlew{200000000, 3, 200000000}, Curlew{5000, 0, 10000}, Curlew{5000, 3, 10000},
                            Curlew{999999, 2, 500000}})
    EXPECT_EQ(curlew_rate(r, m), want) << r << " " << int(m);

  // 30000000 rounds down to 25000000. A request under the whole list takes its smallest entry, and
  // an empty list yields the third argument.
  EXPECT_EQ(demo_rate({50000000, 25000000, 10000000}, 30000000, 1), 25000000u);
  EXPECT_EQ(demo_rate({50000000, 25000000, 10000000}, 1000000, 1), 10000000u);
  EXPECT_EQ(demo_rate({}, 1000000, 99), 99u);
}

TEST(CaptureSettings, MaximaBySerial) {
  const testing_doubles::FakeModelTable table;
  struct Case {
    const char* serial;
    uint64_t rate, samples;
  };
  // The serial's leading digits decide both limits. "42" matches no known prefix and gets
  // 250000000 and 1000000.
  for (auto [s, rate, samples] : {Case{"1005018", 1000000000, 1000000}, Case{"100421x", 200000000, 1000000},
                                  Case{"1003020", 25000000, 256000}, Case{"1003050", 50000000, 1000000},
                                  Case{"1003100", 100000000, 2000000}, Case{"1003200", 200000000, 4000000},
                                  Case{"1003250", 250000000, 1000000}, Case{"42", 250000000, 1000000}}) {
    EXPECT_EQ(max_sample_rate(table.family_from_serial(s), s), rate) << s;
    EXPECT_EQ(default_samples(s), samples) << s;
  }
}

TEST(CaptureSettings, Thresholds) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    uint16_t standard, osprey;
    std::optional<uint16_t> channel;
  };
  // The standard conversion turns anything that rounds to 0 mV, is negative or is not finite into
  // 3300. The Osprey one keeps 0, caps at 3000 and answers 1500 for unusable input, where the
  // per-channel form answers nothing. 0.0005 V is the smallest level here that rounds up to 1 mV.
  const Case cases[] = {
      {0.0f, 3300, 0, 0},         {-1.0f, 3300, 1500, std::nullopt}, {1.65f, 1650, 1650, 1650},
      {5.0f, 5000, 3000, 3000},   {3.2f, 3200, 3000, 3000},          {1.5f, 1500, 1500, 1500},
      {-0.2f, 3300, 1500, std::nullopt}, {inf, 3300, 1500, std::nullopt}, {nan, 3300, 1500, std::nullopt},
      {100.0f, 65535, 3000, 3000}, {0.0004f, 3300, 0, 0},        {0.0005f, 1, 1, 1},
      // Computed in f32 the product is exactly 2000.5; in f64 it is just below.
      {2.0005f, 2001, 2001, 2001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(threshold_mv_standard(c.v), c.standard) << c.v;
    EXPECT_EQ(threshold_mv_osprey(c.v), c.osprey) << c.v;
    EXPECT_EQ(osprey_channel_threshold(c.v), c.channel) << c.v;
  }
  // The second argument is the first level's channel, and a probe spans nine channels. Levels 0
  // and 1 are channels 7 and 8 on the Q712; levels 2 and 3 are channels 9 and 10 on the Q711,
  // which takes no per-channel threshold.
  auto per = osprey_channel_thresholds({1.5f, 3.2f, -0.2f, 1.5f}, 7, {"Q712", "Q711"});
  EXPECT_EQ(per, (std::vector<std::optional<uint16_t>>{1500, 3000, std::nullopt, std::nullopt}));
  auto second = osprey_channel_thresholds({1.5f}, 9, {"Q711", "Q712"});
  EXPECT_EQ(second, (std::vector<std::optional<uint16_t>>{1500}));
  // Channel 18 belongs to a third probe that the list does not name, so it gets no threshold.
  EXPECT_EQ(osprey_channel_thresholds({1.5f}, 18, {"Q712", "Q712"}), (std::vector<std::optional<uint16_t>>{std::nullopt}));
}

TEST(CaptureSettings, TextCodes) {
  // The families number the same edges differently, so their codes must not be swapped: with state
  // mode off, Heron and Osprey give 255 and Egret gives 0, and "dual" is 2 on the Heron but 3 on
  // the others.
  EXPECT_EQ(heron_state_edge(false, "dual"), 255);
  EXPECT_EQ(heron_state_edge(true, "dual"), 2);
  EXPECT_EQ(heron_state_edge(true, "falling"), 1);
  EXPECT_EQ(heron_state_edge(true, std::nullopt), 0);
  EXPECT_EQ(osprey_state_edge(false, "falling"), 255);
  EXPECT_EQ(osprey_state_edge(true, "dual"), 3);
  EXPECT_EQ(osprey_state_edge(true, "falling"), 2);
  EXPECT_EQ(osprey_state_edge(true, "Rising"), 1);
  EXPECT_EQ(egret_state_edge(false, "dual"), 0);
  EXPECT_EQ(egret_state_edge(true, "dual"), 3);
  EXPECT_EQ(egret_state_edge(true, "falling"), 2);
  EXPECT_EQ(egret_state_edge(true, std::nullopt), 1);
  EXPECT_EQ(osprey_pull("none"), 2);
  EXPECT_EQ(osprey_pull("up"), 1);
  EXPECT_EQ(osprey_pull("down"), 0);
  EXPECT_EQ(curlew_pull("up"), 1);
  EXPECT_EQ(curlew_pull("down"), 2);
  EXPECT_EQ(curlew_pull("none"), 0);
  EXPECT_EQ(curlew_direction("open_drain"), 2);
  EXPECT_EQ(curlew_direction("output"), 1);
  EXPECT_EQ(curlew_direction("input"), 0);
  EXPECT_EQ(curlew_operation(std::string("generation")), 1);
  EXPECT_EQ(curlew_operation(std::string("mixed")), 2);
  EXPECT_EQ(curlew_operation(std::nullopt), 0);
  // Two entries asked for as three: the result is padded with a pair that is off.
  EXPECT_EQ(industrial_pairs({{true, "120ohm"}, {true, "hi-z"}}, 3),
            (std::vector<IndustrialPair>{{true, true}, {true, false}, {false, false}}));
  TriggerRequest t;
  t.position = 1.5f;
  EXPECT_EQ(pre_trigger_fraction(t), 0.9f);
  t.position = -1;
  EXPECT_EQ(pre_trigger_fraction(t), 0.0f);
  EXPECT_EQ(pre_trigger_fraction(std::nullopt), 0.1f);
}

TEST(CaptureSettings, CurlewLengths) {
  struct Case {
    uint64_t samples;
    uint8_t op;
    uint64_t g;
    uint8_t model;
    CurlewLengths want;
  };
  // Lengths are multiples of four. In operation 2 samples and pattern share 4000000 on model 3:
  // asking for 4000000 and 1000000 gives 3999996 and 4, since the pattern keeps at least 4. In
  // operation 1 they do not share, so 1000 samples go with a full pattern of 4000000.
  const Case cases[] = {
      {1000000, 0, 0, 0, {256000, 0}},         {5, 0, 0, 0, {8, 0}},
      {1000001, 0, 0, 3, {1000000, 0}},        {4000000, 2, 1000000, 3, {3999996, 4}},
      {1000, 2, 100, 3, {1000, 100}},          {1000, 2, 2, 3, {1000, 4}},
      {1000, 1, 2, 3, {1000, 4}},              {1000, 1, 5000001, 3, {1000, 4000000}},
      {2000000, 2, 3000000, 3, {2000000, 2000000}}, {1001, 1, 1003, 0, {1000, 1000}},
  };
  for (const auto& c : cases) EXPECT_EQ(curlew_lengths(c.samples, c.op, c.g, c.model), c.want) << c.samples;
}

}  // namespace
}  // namespace quarvel::capture_settings
