/*
 * Checks the Heron's wire format in both directions: the configuration packet and arming command
 * going out, and the two-byte stream words coming back. The outgoing tests cover the single-byte
 * encoders, then the packet that joins them, then the command that adds step lists and a tail. The
 * parser tests build a stream with word(), feed it to a StreamParser and read the RecordingSink: a
 * start record, then level changes placed relative to the window start.
 */
#include "hw/heron/protocol.h"

#include <gtest/gtest.h>

#include "hw/testing/recording_sink.h"

namespace quarvel::hw::heron {
namespace {

using testing::RecordingSink;
using Push = RecordingSink::Push;
using Bytes = std::vector<uint8_t>;

TriggerDef edge(uint16_t ch) { return {TriggerDef::Edge{ch, true}}; }
TriggerDef ext(bool rising, bool fifty) { return {TriggerDef::Ext{rising, fifty}}; }

Settings settings(TriggerSetup t = {}, float position = 0.1f, uint64_t samples = 1000) {
  Settings s;
  s.samples = samples;
  s.pre_trigger = position;
  s.thresholds_mv = {3300, 3300, 3300};
  s.trigger = std::move(t);
  return s;
}

// One stream word: levels of CH1..CH9, samples since the last word, and
// whether it lies after the trigger.
void word(Bytes& out, uint32_t levels, uint8_t count, bool after) {
  // CH3 to CH9 fill the low seven bits under the after-trigger flag; CH1 and CH2 sit above the
  // six-bit count in the second byte. Levels 0x102 with count 63 after the trigger give 0xC0,
  // 0xBF.
  out.push_back(static_cast<uint8_t>((after ? 0x80 : 0) | ((levels >> 2) & 0x7F)));
  out.push_back(static_cast<uint8_t>((levels & 3) << 6 | (count & 0x3F)));
}

TEST(HeronProtocol, ThresholdCodes) {
  const std::pair<uint16_t, uint8_t> cases[] = {{0, 0},    {1800, 0}, {1801, 1}, {2500, 1}, {2501, 2},
                                                {3300, 2}, {3301, 4}, {5000, 4}, {65535, 4}};
  for (auto [mv, code] : cases) EXPECT_EQ(threshold_code(mv), code) << mv;
}

TEST(HeronProtocol, TriggerModeByte) {
  // With both triggers set, bits 3-4 hold the combination: 0 for either, 1 for a_then_b, 2 for
  // b_then_a, 3 for a_and_b. With one side empty they read 3 whatever was chosen, as in the 0xBD
  // case.
  struct Case {
    TriggerSetup t;
    uint8_t mode;
  } cases[] = {
      {{}, 0x9B},                                                      // both none: bits 3-4 are 3
      {{edge(0), {}, TriggerCombination::a_then_b}, 0x9B},             // B none: still 3
      {{edge(0), edge(1), TriggerCombination::a_then_b}, 0x8B},        // the combination code
      {{edge(0), edge(1), TriggerCombination::a_and_b}, 0x9B},
      {{ext(false, true), {}, TriggerCombination::either}, 0xBD},      // A ext, falling, 50 ohm
      {{edge(0), ext(true, false), TriggerCombination::b_then_a}, 0xD3},  // B ext rising, 50 ohm off
      {{ext(true, true), ext(false, false), TriggerCombination::either}, 0x47},  // B's flag wins
  };
  for (const auto& c : cases) EXPECT_EQ(trigger_mode_byte(c.t), c.mode);
}

TEST(HeronProtocol, PreTriggerByte) {
  const TriggerSetup t{edge(0)};
  // Without a trigger the position is ignored. Otherwise it is held between 0 and 0.9, so 0.95 and
  // 0.9 both give 206, and NaN becomes 0.
  EXPECT_EQ(pre_trigger_byte({}, 0.5f), 0);
  EXPECT_EQ(pre_trigger_byte(t, 0.1f), 23);
  EXPECT_EQ(pre_trigger_byte(t, 0.95f), 206);
  EXPECT_EQ(pre_trigger_byte(t, 0.9f), 206);
  EXPECT_EQ(pre_trigger_byte(t, -1.0f), 0);
  EXPECT_EQ(pre_trigger_byte(t, std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(HeronProtocol, ConfigurationPacketByteForByte) {
  Settings s = settings({edge(0), edge(1), TriggerCombination::a_then_b}, 0.1f);
  s.thresholds_mv = {1800, 2500, 5000};
  s.industrial[0].enabled = s.industrial[5].enabled = true;
  braidmatch::BraidProgram a{{1, 2}, 70000, 0}, b{{3}, 0x1234, 0};
  // Bytes 6 and 7 count the steps of a and b, 0x21 marks the two enabled industrial inputs and 23
  // is the position 0.1. The threshold codes go last group first: 4, 1, 0 for 5000, 2500 and 1800
  // mV. The final pair is 0x1234, low byte first.
  const std::array<uint8_t, 16> want{0xF1, 0, 0, 0, 0xFF, 0xFF, 2, 1, 0x8B, 0x21, 23, 4, 1, 0, 0x34, 0x12};
  EXPECT_EQ(config_packet(s, a, b), want);
}

TEST(HeronProtocol, ArmingCommandAppendsStepListsAndTail) {
  const Settings none = settings();
  Bytes plain = *arming_command(none, {}, {});
  EXPECT_EQ(plain.size(), 18u);
  EXPECT_EQ(Bytes(plain.end() - 2, plain.end()), (Bytes{0xF0, 0xE3}));

  auto programs = compile_trigger({edge(0)});
  ASSERT_TRUE(programs);
  Bytes cmd = *arming_command(settings({edge(0)}), programs->first, programs->second);
  // The reference words of a rising edge on CH1; B adds nothing.
  Bytes want(cmd.begin(), cmd.begin() + 16);
  want.push_back(0xF4);
  // Each step goes out as eight bytes, low byte first, so this command is 16 + 1 + 2 * 8 + 2 = 35
  // bytes.
  for (uint64_t w : {0x3FC0080000030ull, 0x3FC0100000030ull})
    for (int k = 0; k < 8; ++k) want.push_back(static_cast<uint8_t>(w >> (8 * k)));
  want.insert(want.end(), {0xF0, 0xE3});
  EXPECT_EQ(cmd, want);
  EXPECT_EQ(cmd[6], 2);
  EXPECT_EQ(cmd[7], 0);

  braidmatch::BraidProgram long_a{std::vector<uint64_t>(129, 0), 0, 0};
  auto refused = arming_command(none, long_a, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "trigger sequence too long: 129 steps, the device holds 128");
}

TEST(HeronProtocol, ErrorTexts) {
  using K = HeronError::Kind;
  EXPECT_EQ(HeronError::of(K::PowerRail).message(), "the power rail never came up");
  EXPECT_EQ(HeronError::of(K::PllUnlocked).message(), "the FPGA PLL never locked");
  EXPECT_EQ(HeronError::of(K::ExpanderSilent).message(), "hardware fault: the power expander did not answer");
  EXPECT_EQ(HeronError::of(K::Stalled).message(), "the device stopped sending data");
  EXPECT_EQ((HeronError{K::TriggerConfig, "bad", 0}).message(), "trigger config: bad");
}

TEST(HeronProtocol, WindowPlan) {
  EXPECT_EQ(window_plan(settings({}, 0.5f, 1000)).pre, 0u);
  EXPECT_EQ(window_plan(settings({}, 0.5f, 1000)).post, 1000u);
  EXPECT_EQ(window_plan(settings({edge(0)}, 0.95f, 1000)).pre, 900u);
  EXPECT_EQ(window_plan(settings({edge(0)}, 0.95f, 1000)).post, 100u);
}

TEST(HeronParser, NoTriggerStartsAtTheFirstWordAndPushesChanges) {
  RecordingSink sink;
  StreamParser<RecordingSink> p(sink, settings({}, 0.1f, 100));
  Bytes in;
  word(in, 0x001, 1, true);   // s 1: the window starts here
  word(in, 0x003, 10, true);  // s 11: CH2 rises
  word(in, 0x002, 5, true);   // s 16: CH1 falls
  word(in, 0x102, 63, true);  // s 79: CH9 rises
  p.feed(in);
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0], (RecordingSink::Start{1, 1, 0, 100}));
  // Positions are the word's sample minus the start at 1. CH1 is already high in the first word
  // but gets no push, because that word sets the starting levels.
  EXPECT_EQ(sink.pushes, (std::vector<Push>{{10, 1, true}, {15, 0, false}, {78, 8, true}}));
  p.publish(true);
  EXPECT_EQ(sink.held, 78u);
  EXPECT_EQ(sink.held_levels, 0x102u);
  EXPECT_FALSE(p.done());
}

TEST(HeronParser, HistoryBeforeTheTriggerIsReplayedAndTrimmedToPre) {
  RecordingSink sink;
  // 1000 samples, 10% before the trigger: pre 100.
  StreamParser<RecordingSink> p(sink, settings({edge(0)}, 0.1f, 1000));
  Bytes in;
  word(in, 0x000, 1, false);   // s 1
  word(in, 0x004, 20, false);  // s 21: falls out of the window (start 101)
  word(in, 0x000, 50, false);  // s 71: out too, sets the start level
  word(in, 0x010, 60, false);  // s 131: kept
  word(in, 0x011, 60, true);   // s 191: the trigger, CH1 rises; the window starts at 91
  word(in, 0x001, 10, true);   // s 201: CH5 falls
  p.feed(in);
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0], (RecordingSink::Start{191, 91, 100, 100 + 900}));
  // Measured from 91, samples 131, 191 and 201 become 40, 100 and 110. CH3's pulse ends at 71,
  // before the window opens, and leaves no push.
  EXPECT_EQ(sink.pushes, (std::vector<Push>{{40, 4, true}, {100, 0, true}, {110, 4, false}}));
}

TEST(HeronParser, EarlyTriggerKeepsOnlyWhatWasRecorded) {
  RecordingSink sink;
  StreamParser<RecordingSink> p(sink, settings({edge(0)}, 0.5f, 1000));
  Bytes in;
  word(in, 0x000, 1, false);
  word(in, 0x001, 9, true);  // s 10, pre 500: the window starts at 0
  p.feed(in);
  ASSERT_EQ(sink.starts.size(), 1u);
  // Only 10 samples precede the trigger, so the start stops at 0 instead of going below it. The
  // planned 500 is still reported, but the total counts the 10 recorded.
  EXPECT_EQ(sink.starts[0], (RecordingSink::Start{10, 0, 500, 10 + 500}));
  EXPECT_EQ(sink.pushes, (std::vector<Push>{{10, 0, true}}));
}

TEST(HeronParser, OddReadsSplitWordsAndTheWindowEnds) {
  RecordingSink whole_sink, split_sink;
  const Settings s = settings({}, 0.1f, 50);
  StreamParser<RecordingSink> whole(whole_sink, s), split(split_sink, s);
  Bytes in;
  for (int i = 0; i < 20; ++i) word(in, i & 1 ? 0x1FF : 0, 7, true);
  whole.feed(in);
  // Three-byte reads cut through the two-byte words, so the parser must keep a lone first byte
  // until the next feed.
  for (size_t i = 0; i < in.size(); i += 3) split.feed(std::span(in).subspan(i, std::min<size_t>(3, in.size() - i)));
  EXPECT_EQ(split_sink.pushes, whole_sink.pushes);
  // Words beyond the 50 samples are dropped; the window ends at 50.
  for (const auto& push : whole_sink.pushes) EXPECT_LE(push.position, 50u);
  whole.publish(true);
  // Words lie 7 samples apart from the start at 7, so position 49 is the last inside; the next,
  // 56, is cut back to 50.
  EXPECT_EQ(whole_sink.held, 50u);
  EXPECT_TRUE(whole.done());
}

TEST(HeronParser, StateModeEdges) {
  struct Case {
    StateEdge edge;
    uint64_t samples;  // of the clock levels 0 1 0 1 1
  } cases[] = {{StateEdge::rising, 2}, {StateEdge::falling, 1}, {StateEdge::dual, 4}};
  for (const auto& c : cases) {
    RecordingSink sink;
    Settings s = settings({}, 0.1f, 100);
    s.state_edge = c.edge;
    s.state_clock_channel = 8;
    StreamParser<RecordingSink> p(sink, s);
    Bytes in;
    for (uint32_t clock : {0u, 1u, 0u, 1u, 1u}) word(in, clock << 8, 0, true);
    p.feed(in);
    EXPECT_EQ(p.sample(), c.samples) << static_cast<int>(c.edge);
  }
}

}  // namespace
}  // namespace quarvel::hw::heron
