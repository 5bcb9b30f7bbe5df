/*
 * Checks the rules that compare a trigger and its channels with the probes present. A table pairs
 * trigger setups and connector flags with the channels that stop the trigger from firing; an empty
 * result means nothing blocks it. The other expectations fix the exact refusal texts and channel
 * labels shown to the user.
 */
#include "hw/osprey/probe_checks.h"

#include <gtest/gtest.h>

namespace quarvel::hw::osprey {
namespace {

using C = StepCondition;
using K = TriggerCombination;

TEST(OspreyProbeChecks, TriggerChannelsWithoutProbe) {
  const std::vector<uint8_t> only_b = {0, 1};
  auto logic = [](std::vector<uint64_t> ch) { return TriggerDef{TriggerDef::Logic{std::move(ch)}}; };
  auto edge = [](uint16_t ch) { return TriggerDef{TriggerDef::Edge{ch, true}}; };
  struct Case {
    TriggerSetup setup;
    std::vector<uint8_t> present;
    std::vector<uint32_t> want;
  };
  // Connector A starts at channel 0 and B at channel 9, so with only_b channel 0 is dead and 9 is
  // live. One live alternative is enough for either, hence the empty result for edges 0 and 9,
  // while a_then_b needs both and reports 0.
  const Case cases[] = {
      {{logic({0, 9}), {}, K::either}, only_b, {}},
      {{logic({0, 9}), {}, K::either}, {0, 0}, {0, 9}},
      {{edge(0), edge(9), K::a_then_b}, only_b, {0}},
      {{edge(0), edge(9), K::either}, only_b, {}},
      {{edge(0), edge(1), K::either}, only_b, {0, 1}},
      {{TriggerDef{TriggerDef::Steps{
            {TriggerStep{{C::low, C::any, C::high}, {}, {}}, TriggerStep{{C::any, C::any, C::rise}, {}, {}}}}},
        {},
        K::either},
       {0},
       {0, 2}},
      {{TriggerDef{TriggerDef::Ext{}}, {}, K::either}, {0}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unfireable_trigger_channels(c.setup, c.present), c.want);
  EXPECT_EQ(trigger_probe_refusal({0, 9}),
            "The trigger can only fire on CH A1, CH B1, and their probe is not connected. Those channels will never "
            "change, so the capture would stay armed forever. Connect the missing probe, or point the trigger at a "
            "channel whose probe is present.");
  // Index 9 is the first channel of B and index 12 its fourth; the empty entries and "up" give no
  // label.
  EXPECT_EQ(no_pull_channel_labels({"", "", "", "", "", "", "", "", "", "none", "up", "", "none"}, 1),
            (std::vector<std::string>{"CH B1", "CH B4"}));
  EXPECT_TRUE(no_pull_channel_labels({"none"}, 2).empty());
  // 255 means no probe and 3 an unknown model, so the text names just connector B.
  ProbeStatus unknown{{255, 3}, {0, 1}};
  EXPECT_EQ(probe_refusal(unknown, {}, {}),
            "Probe B carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that "
            "probe.");
  ProbeStatus q711{{1}, {1}};
  EXPECT_FALSE(probe_refusal(q711, {""}, {"none"}));
}

}  // namespace
}  // namespace quarvel::hw::osprey
