/*
 * Pins the conversions that turn a capture request into device settings: sample rates, threshold
 * voltages, text options and buffer lengths, for several device families side by side. Most
 * numeric cases sit in tables whose rows pair an input with its expected result, and a loop feeds
 * them through the conversion and prints the input on a mismatch. The same text or voltage can
 * give a different number in another family, so expectations cannot be copied between them. No
 * device or simulator is opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hw/curlew/settings.h"
#include "hw/demo/driver.h"
#include "hw/driver/common_settings.h"
#include "hw/egret/settings.h"
#include "hw/heron/settings.h"
#include "hw/osprey/settings.h"

namespace quarvel::hw {
namespace {


TEST(CaptureSettings, RatesPerModel) {
  struct Case {
    // A function pointer per row lets one table hold the rates of two families.
    uint64_t (*snap)(uint64_t);
    uint64_t requested, want;
  };
  // Requests round down to a supported rate, never to the nearest: 9999999 falls to 5000000
  // although 10000000 is one step away, and 130000000 gives 125000000.
  const Case cases[] = {
      {osprey::snap_rate, 300000000, 250000000}, {osprey::snap_rate, 9999999, 5000000},
      {osprey::snap_rate, 10000000, 10000000},   {osprey::snap_rate, 2000000000, 1000000000},
      {egret::snap_rate, 6249999, 2500000},      {egret::snap_rate, 6250000, 6250000},
      {egret::snap_rate, 250000000, 250000000},  {egret::snap_rate, 130000000, 125000000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.snap(c.requested), c.want) << c.requested;
  // A request one past the 32-bit range must still end at the top rate. The lines below cover the
  // other edges: no request takes the fallback, here 7, and the largest 32-bit value passes
  // through unchanged.
  EXPECT_EQ(egret::snap_rate(requested_rate(uint64_t{1} << 32, 250000000)), 250000000u);
  EXPECT_EQ(requested_rate(std::nullopt, 7), 7u);
  EXPECT_EQ(requested_rate((uint64_t{1} << 32) - 1, 7), (uint64_t{1} << 32) - 1);

  using M = curlew::Model;
  struct Curlew {
    uint64_t requested;
    M model;
    uint64_t want;
  };
  // The model sets the ceiling: 200000000 is kept on curlew_4 but drops to 25000000 on curlew_1.
  // Below the range the rate goes up instead, so 5000 becomes 10000.
  for (auto [r, m, want] : {Curlew{30000000, M::curlew_2, 25000000}, Curlew{200000000, M::curlew_1, 25000000},
                            Curlew{200000000, M::curlew_4, 200000000}, Curlew{5000, M::curlew_1, 10000},
                            Curlew{5000, M::curlew_4, 10000}, Curlew{999999, M::curlew_3, 500000}})
    EXPECT_EQ(curlew::rate(r, m), want) << r << " " << int(m);

  // A request below the whole list takes its smallest entry, 10000000, and not the third argument,
  // which comes back here for the empty list.
  EXPECT_EQ(demo::rate({50000000, 25000000, 10000000}, 30000000, 1), 25000000u);
  EXPECT_EQ(demo::rate({50000000, 25000000, 10000000}, 1000000, 1), 10000000u);
  EXPECT_EQ(demo::rate({}, 1000000, 99), 99u);
}

TEST(CaptureSettings, Thresholds) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float v;
    uint16_t standard, osprey;
    std::optional<uint16_t> channel;
  };
  // The three results differ on unusable input. Negative, infinite and NaN values give the
  // defaults 3300 and 1500 or no value at all, while zero is a real threshold for osprey but means
  // 3300 in the standard form. 100.0 would be 100000 mV, which saturates at 65535 in 16 bits and
  // stops at 3000 for osprey.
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
    EXPECT_EQ(osprey::threshold_mv(c.v), c.osprey) << c.v;
    EXPECT_EQ(osprey::channel_threshold(c.v), c.channel) << c.v;
  }
  // The last entry repeats the first voltage yet gets no threshold, so the result depends on the
  // position and the names as well as on the voltage.
  auto per = osprey::channel_thresholds({1.5f, 3.2f, -0.2f, 1.5f}, 7, {"Q712", "Q711"});
  EXPECT_EQ(per, (std::vector<std::optional<uint16_t>>{1500, 3000, std::nullopt, std::nullopt}));
  auto second = osprey::channel_thresholds({1.5f}, 9, {"Q711", "Q712"});
  EXPECT_EQ(second, (std::vector<std::optional<uint16_t>>{1500}));
  EXPECT_EQ(osprey::channel_thresholds({1.5f}, 18, {"Q712", "Q712"}), (std::vector<std::optional<uint16_t>>{std::nullopt}));
}

TEST(CaptureSettings, TextCodes) {
  using HE = heron::StateEdge;
  using OE = osprey::StateEdge;
  using EE = egret::StateEdge;
  // Outside state mode the edge text is ignored, so "dual" still gives timing.
  EXPECT_EQ(heron::state_edge(false, "dual"), HE::timing);
  EXPECT_EQ(heron::state_edge(true, "dual"), HE::dual);
  EXPECT_EQ(heron::state_edge(true, "falling"), HE::falling);
  EXPECT_EQ(heron::state_edge(true, std::nullopt), HE::rising);
  EXPECT_EQ(osprey::state_edge(false, "falling"), OE::timing);
  EXPECT_EQ(osprey::state_edge(true, "dual"), OE::dual);
  EXPECT_EQ(osprey::state_edge(true, "falling"), OE::falling);
  EXPECT_EQ(osprey::state_edge(true, "Rising"), OE::rising);
  EXPECT_EQ(egret::state_edge(false, "dual"), EE::timing);
  EXPECT_EQ(egret::state_edge(true, "dual"), EE::dual);
  EXPECT_EQ(egret::state_edge(true, "falling"), EE::falling);
  EXPECT_EQ(egret::state_edge(true, std::nullopt), EE::rising);
  // The codes the devices are sent.
  EXPECT_EQ(static_cast<int>(HE::timing), 255);
  // The numbers differ between families: dual is 2 here and 3 for osprey, and timing is 255 for
  // heron but 0 for egret. A cast from one enum to another would therefore select the wrong edge.
  EXPECT_EQ(static_cast<int>(HE::dual), 2);
  EXPECT_EQ(static_cast<int>(OE::dual), 3);
  EXPECT_EQ(static_cast<int>(EE::timing), 0);
  EXPECT_EQ(osprey::pull("none"), osprey::Pull::none);
  EXPECT_EQ(osprey::pull("up"), osprey::Pull::up);
  EXPECT_EQ(osprey::pull("down"), osprey::Pull::down);
  EXPECT_EQ(static_cast<int>(osprey::Pull::none), 2);
  EXPECT_EQ(curlew::pull("up"), curlew::Pull::up);
  EXPECT_EQ(curlew::pull("down"), curlew::Pull::down);
  EXPECT_EQ(curlew::pull("none"), curlew::Pull::none);
  EXPECT_EQ(static_cast<int>(curlew::Pull::down), 2);
  EXPECT_EQ(curlew::direction("open_drain"), curlew::Direction::open_drain);
  EXPECT_EQ(curlew::direction("output"), curlew::Direction::output);
  EXPECT_EQ(curlew::direction("input"), curlew::Direction::input);
  EXPECT_EQ(static_cast<int>(curlew::Direction::open_drain), 2);
  EXPECT_EQ(curlew::operation(std::string("generation")), curlew::Operation::generation);
  EXPECT_EQ(curlew::operation(std::string("mixed")), curlew::Operation::mixed);
  EXPECT_EQ(curlew::operation(std::nullopt), curlew::Operation::capture);
  EXPECT_EQ(static_cast<int>(curlew::Operation::mixed), 2);
  // Two requests for three channels: the missing third one is filled in as switched off.
  EXPECT_EQ(industrial_settings({{true, "120ohm"}, {true, "hi-z"}}, 3),
            (std::vector<IndustrialSetting>{{true, true}, {true, false}, {false, false}}));
  TriggerRequest t;
  // Positions are clamped to 0.0 through 0.9, so 1.5 becomes 0.9 and -1 becomes 0.0; without a
  // trigger request the fraction is 0.1.
  t.position = 1.5f;
  EXPECT_EQ(pre_trigger_fraction(t), 0.9f);
  t.position = -1;
  EXPECT_EQ(pre_trigger_fraction(t), 0.0f);
  EXPECT_EQ(pre_trigger_fraction(std::nullopt), 0.1f);
}

TEST(CaptureSettings, CurlewLengths) {
  struct Case {
    uint64_t samples;
    curlew::Operation op;
    uint64_t g;
    curlew::Model model;
    curlew::Lengths want;
  };
  using O = curlew::Operation;
  using M = curlew::Model;
  // The expected lengths are multiples of four, as 1001 and 1003 both becoming 1000 show, and a
  // tiny capture of 5 is raised to 8. In mixed operation on curlew_4 the two lengths share
  // 4000000: samples are served first but leave at least 4, hence 3999996 and 4, while 2000000
  // with 3000000 requested gives 2000000 and 2000000.
  const Case cases[] = {
      {1000000, O::capture, 0, M::curlew_1, {256000, 0}},         {5, O::capture, 0, M::curlew_1, {8, 0}},
      {1000001, O::capture, 0, M::curlew_4, {1000000, 0}},        {4000000, O::mixed, 1000000, M::curlew_4, {3999996, 4}},
      {1000, O::mixed, 100, M::curlew_4, {1000, 100}},          {1000, O::mixed, 2, M::curlew_4, {1000, 4}},
      {1000, O::generation, 2, M::curlew_4, {1000, 4}},              {1000, O::generation, 5000001, M::curlew_4, {1000, 4000000}},
      {2000000, O::mixed, 3000000, M::curlew_4, {2000000, 2000000}}, {1001, O::generation, 1003, M::curlew_1, {1000, 1000}},
  };
  for (const auto& c : cases) EXPECT_EQ(curlew::lengths(c.samples, c.op, c.g, c.model), c.want) << c.samples;
}

}  // namespace
}  // namespace quarvel::hw
