/*
 * Checks the path from user settings to the bytes sent to an Osprey. Rates and trigger counts come
 * first, then how channels map to cores, then whole blobs compared with bytes assembled by hand,
 * and last the trigger compiler on its own. The mapping runs through all of it: channels come in
 * groups of 18, and channel 0 sits on the last core, so on the 36-channel model channel 20 is core
 * 0, position 2.
 */
#include "hw/osprey/config_build.h"

#include <gtest/gtest.h>

#include "hw/osprey/trigger_compile.h"

namespace quarvel::hw::osprey {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults are a valid rate and count, so a test sets only what it is about.
Settings settings(uint64_t rate = 250'000'000, uint64_t samples = 1'000'000) {
  Settings s;
  s.sample_rate = rate;
  s.samples = samples;
  return s;
}

// Writes the low n bytes of v, lowest first. The width is spelled out at each call, so the
// expected bytes do not depend on the types of the encoder's fields.
void le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(OspreyConfig, SampleRateRule) {
  // Allowed rates are 1 GHz divided by a whole number up to 255, rounded down: 333,333,333 is n =
  // 3 and 3,921,568 is n = 255. 3,906,250 divides exactly but needs n = 256, and 300,000,000 falls
  // between n = 3 and n = 4.
  const std::pair<uint64_t, bool> cases[] = {{333'333'333, true}, {300'000'000, false}, {3'906'250, false},
                                             {3'921'568, true},   {1'000'000'000, true}, {1'000'000'001, false},
                                             {250'000'000, true}};
  for (auto [rate, ok] : cases) EXPECT_EQ(rate_allowed(rate), ok) << rate;
  auto refused = build_config(settings(300'000'000), OspreyModel::s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "unsupported sample rate 300000000 Hz (must be 1 GHz / n, n \u2264 255)");
}

TEST(OspreyConfig, PreAndPostTriggerCounts) {
  // With the flag false the fraction is not used: 0.1 of 100 would be 10 samples before the
  // trigger, not 5.
  EXPECT_EQ(post_trigger_samples(100, false, 0.1f), 95u);
  EXPECT_EQ(pre_trigger_samples(100, false, 0.1f), 5u);
  // The same share as 5 of 100 would leave 950,000 here, so the limit of 10,000 samples before the
  // trigger decides.
  EXPECT_EQ(post_trigger_samples(1'000'000, false, 0.1f), 990'000u);  // at least n - 10,000
  EXPECT_EQ(pre_trigger_samples(1'000'000, true, 0.05f), 50'000u);
  // The two counts need not add up to the total: 50,000 before and 900,000 after leave 50,000 of
  // the million over.
  EXPECT_EQ(post_trigger_samples(1'000'000, true, 0.05f), 900'000u);
  // The single-precision 0.9 lies just below 0.9, so 1000 times it is 899.99998 and truncates to
  // 899; the count after the trigger is then 1000 - 899 = 101.
  EXPECT_EQ(pre_trigger_samples(1000, true, 0.95f), 899u);  // limited to the single-precision 0.9
  EXPECT_EQ(post_trigger_samples(1000, true, 0.95f), 101u);
  // A capture of one sample keeps it after the trigger in both modes.
  EXPECT_EQ(post_trigger_samples(1, true, 0.0f), 1u);
  EXPECT_EQ(post_trigger_samples(1, false, 0.0f), 1u);
}

TEST(OspreyConfig, ThresholdsPullsAndStateClockFollowTheCoreNumbering) {
  Settings s = settings();
  // One threshold serves nine channels. 4200 is expected back as 3000, the upper limit, and the
  // missing fourth entry leaves bank B of core 0 at the default 1650.
  s.thresholds_mv = {4200, 1200, 900};  // bank A and B of channels 0-17, bank A of 18-26
  s.pulls.assign(36, Pull::down);
  s.pulls[20] = Pull::up;
  s.pulls[5] = Pull::none;
  s.state_edge = StateEdge::falling;
  // Channel 17 is the last position of bank B on core 1, hence clock bank 1 there and 0 on the
  // other core. The edge, by contrast, is expected on both cores.
  s.state_clock_channel = 17;
  auto c = build_config(s, OspreyModel::m);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->groups[1].bank_a.threshold_mv, 3000);
  EXPECT_EQ(c->groups[1].bank_b.threshold_mv, 1200);
  EXPECT_EQ(c->groups[0].bank_a.threshold_mv, 900);
  EXPECT_EQ(c->groups[0].bank_b.threshold_mv, 1650);
  EXPECT_EQ(c->groups[0].bank_a.pulls[2], 1);  // channel 20: core 0, position 2, bank A
  EXPECT_EQ(c->groups[1].bank_a.pulls[5], 2);  // channel 5: core 1
  EXPECT_EQ(c->groups[1].master, 1);
  EXPECT_EQ(c->groups[1].clock_bank, 1);
  EXPECT_EQ(c->groups[0].master, 0);
  EXPECT_EQ(c->groups[0].clock_bank, 0);
  EXPECT_EQ(c->groups[0].clock_edge, 2);
  EXPECT_EQ(c->groups[1].clock_edge, 2);
}

// The blob of an Osprey-S, written out from the layout field by field.
TEST(OspreyConfig, BlobByteForByte) {
  Settings s = settings(125'000'000, 5000);
  s.thresholds_mv = {1000, 2000};
  s.pulls.assign(18, Pull::down);
  s.pulls[9] = Pull::up;
  s.generate_on_trigger = false;
  s.trigger.a.kind = TriggerDef::Edge{3, false};
  auto c = build_config(s, OspreyModel::s);
  ASSERT_TRUE(c);
  // Set after the build so that these fields are not zero in the blob; eight different bytes make
  // a swapped byte order visible.
  c->groups[0].output_clock_a = 0x0102030405060708;
  c->groups[0].idle_levels = 0x3FFFF;
  const Bytes blob = encode_config(*c);

  // The first 2 says that no bank has per-channel values, the second opens the record.
  Bytes want{2, 2};
  // bank A: 1, threshold, level, pulls, drives
  want.push_back(1), le(want, 1000, 2), le(want, 3300, 2);
  // Nine pulls and nine drives: pull-down and input are both coded 0.
  want.insert(want.end(), 18, 0);
  want.push_back(1), le(want, 2000, 2), le(want, 3300, 2);
  // Channel 9 is position 0 of bank B, so its pull-up is the 1 here; eight pulls and nine drives
  // follow.
  want.push_back(1), want.insert(want.end(), 17, 0);
  want.insert(want.end(), {0, 0, 1});  // clock bank, clock edge, master
  // engine header
  want.push_back(2);
  for (int e = 0; e < 2; ++e) want.push_back(1), le(want, 250'000'000, 4), want.push_back(0);
  want.insert(want.end(), {1, 0, 1, 0, 0}), le(want, 0xFFFFFFF7, 4), le(want, 0, 4);  // falling edge on bit 3
  want.insert(want.end(), {1, 0, 1, 0, 0}), le(want, 0xFFFFFFFF, 4), le(want, 0, 4);
  want.insert(want.end(), {1, 0, 3, 0});  // fast flags, order AAndB, spare
  // output block
  want.insert(want.end(), {2, 0, 0, 1}), le(want, 0x3FFFF, 4), want.insert(want.end(), {0, 0});
  le(want, 0x0102030405060708, 8), le(want, 0, 8);
  want.push_back(0);
  // after the records
  want.push_back(3), le(want, 125'000'000, 4), le(want, 5000, 8), le(want, 4500, 8);
  // The last three are the external trigger's impedance, edge and off flag at their defaults.
  want.insert(want.end(), {0, 0, 1, 0, 1, 1}), le(want, 1000, 2), want.push_back(0);
  want.insert(want.end(), {0xDD, 0xCC, 0xBB, 0xAA});
  EXPECT_EQ(blob, want);
  EXPECT_EQ(blob.size(), 155u);
  EXPECT_EQ(encode_config(*build_config(settings(), OspreyModel::m)).size(), 275u);
  EXPECT_EQ(encode_config(*build_config(settings(), OspreyModel::l)).size(), 395u);

  Bytes output = encode_output_config(*c);
  ASSERT_EQ(output.size(), 72u);
  // The output block starts at byte 94 of the blob: leading byte, record tag, 46 bytes of banks, 3
  // of clock fields and 43 of engines. The banks start at byte 2 and come after the block in this
  // payload, not before it.
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 26), Bytes(blob.begin() + 1 + 1 + 46 + 3 + 43, blob.begin() + 1 + 1 + 46 + 3 + 43 + 26));
  EXPECT_EQ(Bytes(output.begin() + 26, output.end()), Bytes(blob.begin() + 2, blob.begin() + 48));
}

// One record as the layout has it: banks with their threshold, the state
// clock fields, the engine header with one fast block and the output block.
Bytes record_bytes(uint16_t threshold_a, uint16_t threshold_b, uint8_t master, uint8_t fast0, uint32_t mask0,
                   uint32_t level0, uint8_t order) {
  Bytes r{2};
  for (uint16_t t : {threshold_a, threshold_b}) r.push_back(1), le(r, t, 2), le(r, 3300, 2), r.insert(r.end(), 18, 0);
  r.insert(r.end(), {0, 0, master});
  r.push_back(2);
  for (int e = 0; e < 2; ++e) r.push_back(1), le(r, 250'000'000, 4), r.push_back(0);
  r.insert(r.end(), {1, 0, 1, 0, 0}), le(r, mask0, 4), le(r, level0, 4);
  r.insert(r.end(), {1, 0, 1, 0, 0}), le(r, 0xFFFFFFFF, 4), le(r, 0, 4);
  // The second fast flag and the spare byte are fixed at 0, since these tests set only one
  // trigger.
  r.insert(r.end(), {fast0, 0, order, 0});
  r.insert(r.end(), {2, 0, 1, 1}), le(r, 0, 4), r.insert(r.end(), {0, 0}), le(r, 0, 8), le(r, 0, 8);
  r.push_back(0);
  return r;
}

// The larger models: one record per core in core order, channel 0 on the
// last record; a rising edge on channel 20 lives on core m - 1.
TEST(OspreyConfig, BlobByteForByteOnTheLargerModels) {
  for (const OspreyModel model : {OspreyModel::m, OspreyModel::l}) {
    // Index of the last core, which is also the number of cores less one.
    const size_t m = model == OspreyModel::m ? 1 : 2;
    SCOPED_TRACE(m);
    Settings s = settings(250'000'000, 100'000);
    // Four entries fill the banks of channels 0-35, so on the largest model core 0 gets none and
    // keeps 1650 twice. 4200 again becomes 3000.
    s.thresholds_mv = {1000, 2000, 500, 4200};
    s.trigger.a.kind = TriggerDef::Edge{20, true};
    auto c = build_config(s, model);
    ASSERT_TRUE(c);
    Bytes want{2};
    for (size_t r = 0; r <= m; ++r) {
      const bool last = r == m, edge_core = r == m - 1;
      const uint16_t a = last ? 1000 : edge_core ? 500 : 1650, b = last ? 2000 : edge_core ? 3000 : 1650;
      // Channel 20 is position 2 of its core: the mask clears bit 2 (0xFFFFFFFB) and the level
      // sets it (4). The fast flag is 1 on the other cores too, with a mask that leaves out all
      // positions.
      const Bytes rec = record_bytes(a, b, last ? 1 : 0, 1, edge_core ? 0xFFFFFFFB : 0xFFFFFFFF, edge_core ? 4 : 0, 3);
      want.insert(want.end(), rec.begin(), rec.end());
    }
    want.push_back(3), le(want, 250'000'000, 4), le(want, 100'000, 8), le(want, 90'000, 8);
    want.insert(want.end(), {0, 0, 1, 0, 1, 1}), le(want, 1000, 2), want.push_back(0);
    want.insert(want.end(), {0xDD, 0xCC, 0xBB, 0xAA});
    const Bytes blob = encode_config(*c);
    EXPECT_EQ(blob.size(), m == 1 ? 275u : 395u);
    EXPECT_EQ(blob, want);
  }
}

// The configuration is kept next to the error because the compiler writes into it and returns only
// the error.
struct Compiled {
  OspreyAcquisitionConfig config;
  std::optional<std::string> error;
};

// Starts from the default configuration, so fields the compiler leaves alone compare equal to
// their defaults.
Compiled compile(OspreyModel model, TriggerDef a, TriggerDef b = {},
                 TriggerCombination order = TriggerCombination::a_then_b) {
  Compiled out{default_config(model), std::nullopt};
  out.error = compile_trigger({std::move(a), std::move(b), order}, model, out.config);
  return out;
}

TEST(OspreyTrigger, EngineAssignmentAndTheSingleEngineRule) {
  const TriggerDef pulse{TriggerDef::Pulse{2, true, 1e-6, std::nullopt}};
  const TriggerDef edge{TriggerDef::Edge{1, true}};
  // An edge fits a fast block while a pulse needs engine steps. The edge therefore moves from B to
  // slot 0 and the pulse from A to slot 1, and the order has to flip with them to keep its
  // meaning.
  auto s = compile(OspreyModel::s, pulse, edge);
  ASSERT_FALSE(s.error) << *s.error;
  const auto& g = s.config.groups[0];
  EXPECT_EQ(g.fast[0], 1);
  EXPECT_EQ(g.fast_blocks[0].mask, ~0b10u);
  EXPECT_EQ(g.fast[1], 0);
  EXPECT_FALSE(g.engine_steps[1].empty());
  EXPECT_EQ(g.order, 2);  // AThenB became BThenA

  // On this model the second trigger leaves slot 1 untouched on each core, and the order is 3
  // although A then B was asked for.
  auto m = compile(OspreyModel::m, edge, TriggerDef{TriggerDef::Logic{{4}}});
  ASSERT_FALSE(m.error);
  for (const auto& r : m.config.groups) {
    EXPECT_EQ(r.order, 3);
    EXPECT_EQ(r.fast[1], 0);
    EXPECT_TRUE(r.engine_steps[1].empty());
    EXPECT_EQ(r.engine_clock[1], kEngineClock);
  }
  // An empty trigger compiles without error and turns on no fast block.
  auto none = compile(OspreyModel::l, {});
  ASSERT_FALSE(none.error);
  for (const auto& r : none.config.groups) {
    EXPECT_EQ(r.fast, (std::array<uint8_t, 2>{0, 0}));
    EXPECT_EQ(r.order, 3);
    EXPECT_EQ(r.engine_clock, (std::array<uint32_t, 2>{kEngineClock, kEngineClock}));
  }
}

TEST(OspreyTrigger, FastBlocksPerCore) {
  auto e20 = compile(OspreyModel::m, TriggerDef{TriggerDef::Edge{20, true}});
  ASSERT_FALSE(e20.error);
  EXPECT_EQ(e20.config.groups[0].fast_blocks[0].mask, ~(1u << 2));
  EXPECT_EQ(e20.config.groups[0].fast_blocks[0].level, 1u << 2);
  EXPECT_EQ(e20.config.groups[1].fast_blocks[0], FastBlock{});
  // Channels count from 0, so 36 is the first one past the end.
  EXPECT_EQ(*compile(OspreyModel::m, TriggerDef{TriggerDef::Edge{36, true}}).error,
            "trigger channel 36 out of range (device has 36)");
  EXPECT_EQ(*compile(OspreyModel::m, TriggerDef{TriggerDef::Logic{{}}}).error, "logic trigger needs at least one channel");

  // Channels 1 and 30 lie on different cores, so the condition is split: bit 1 on core 1 and bit
  // 12 (30 - 18) on core 0.
  auto logic = compile(OspreyModel::m, TriggerDef{TriggerDef::Logic{{1, 30}}});
  ASSERT_FALSE(logic.error);
  EXPECT_EQ(logic.config.groups[1].fast_blocks[0].mask, ~(1u << 1));
  EXPECT_EQ(logic.config.groups[0].fast_blocks[0].mask, ~(1u << 12));
  EXPECT_EQ(logic.config.groups[0].fast_blocks[0].skip_level, 1);
  EXPECT_EQ(logic.config.groups[1].fast_blocks[0].skip_level, 1);

  auto ext = compile(OspreyModel::l, TriggerDef{TriggerDef::Ext{false, true}});
  ASSERT_FALSE(ext.error);
  EXPECT_EQ(ext.config.ext_impedance, 1);
  EXPECT_EQ(ext.config.ext_edge, 0);
  EXPECT_EQ(ext.config.ext_off, 0);
  // The external input is switched on in the block of core 0 and not in that of core 1, yet the
  // edge setting also reaches core 2.
  EXPECT_EQ(ext.config.groups[0].fast_blocks[0].ext, 1);
  EXPECT_EQ(ext.config.groups[1].fast_blocks[0].ext, 0);
  EXPECT_EQ(ext.config.groups[2].fast_blocks[0].ext_edge, 0);

  auto bad = build_config([] {
    Settings s = settings();
    s.trigger.a.kind = TriggerDef::Edge{99, true};
    return s;
  }(), OspreyModel::s);
  // The "trigger config: " part is added by build_config; the compiler's own message, as checked
  // above, comes without it.
  EXPECT_EQ(bad.error().text(), "trigger config: trigger channel 99 out of range (device has 18)");
}

}  // namespace
}  // namespace quarvel::hw::osprey
