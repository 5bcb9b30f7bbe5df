// The Plover's wire: command words, status, set-up codes, step memory, the
// serial normalisation and the frame parser with its warm-up, alignment and
// the test waveform parsed back sample for sample.
#include "hw/plover/protocol.h"

#include <gtest/gtest.h>

#include "hw/plover/serial_link.h"
#include "hw/testing/recording_sink.h"
#include "sim/waveform/stream_sources.h"
#include "sim/waveform/test_waveform.h"

namespace quarvel::hw::plover {
namespace {

using testing::RecordingSink;

TEST(PloverWire, CommandWordsAndStatus) {
  EXPECT_EQ(command_word(2, 0), (std::array<uint8_t, 5>{0x00, 0x00, 0x00, 0x02, 0x1A}));
  // Argument bits above bit 23 never reach the command byte.
  EXPECT_EQ(command_word(9, 0xFF123456), (std::array<uint8_t, 5>{0x56, 0x34, 0x12, 0x09, 0x1A}));
  // 0xB3 has the bits 0x80, 0x20 and 0x10 set and a low nibble of 3, hence three flags and 3 MiB.
  // 0x2E is binary 101110: the upper four bits give version 11, the lower two give 2.
  const PloverStatus s = decode_status(0xB3, 0x42, 0x2E);
  EXPECT_EQ(s.memory_bytes, 3u << 20);
  EXPECT_EQ(s.firmware_version, 11);
  EXPECT_EQ(s.version_low, 2);
  EXPECT_EQ(s.info_byte, 0x42);
  EXPECT_TRUE(s.flag7 && s.triggered && s.pll_locked);
  EXPECT_FALSE(decode_status(0x0F, 0, 0).pll_locked);
}

TEST(PloverWire, RateThresholdAndModeCodes) {
  struct Rate {
    uint32_t rate;
    std::optional<uint8_t> code;
  };
  // 62.5 MHz shares code 1 with 125 MHz, as 125 / 62.5 - 1 = 1. The refused rates each fail
  // another condition: 100 MHz lies between the fixed rates and the divided range, 486381 is one
  // below the lower bound, and 3 MHz does not divide 125 MHz evenly.
  for (auto [rate, code] : {Rate{250000000, 0}, Rate{125000000, 1}, Rate{62500000, 1}, Rate{25000000, 4},
                            Rate{12500000, 9}, Rate{6250000, 19}, Rate{2500000, 49}, Rate{100000000, std::nullopt},
                            Rate{486381, std::nullopt}, Rate{3000000, std::nullopt}})
    EXPECT_EQ(rate_code(rate), code) << rate;
  struct Level {
    uint16_t mv;
    uint8_t code;
  };
  // 0 and 9000 mV are clamped to 1200 and 5000, so they repeat those codes.
  for (auto [mv, code] : {Level{1200, 255}, Level{1800, 250}, Level{2500, 203}, Level{3300, 148}, Level{5000, 33},
                          Level{0, 255}, Level{9000, 33}})
    EXPECT_EQ(threshold_code(mv), code) << mv;
  TriggerSetup t;
  EXPECT_EQ(trigger_mode_bits(t), 0xC0u);
  t.a.kind = TriggerDef::Edge{0, true};
  EXPECT_EQ(trigger_mode_bits(t), 0xC0u);
  t.b.kind = TriggerDef::Edge{1, false};
  t.combination = TriggerCombination::b_then_a;
  EXPECT_EQ(trigger_mode_bits(t), 2u << 6);
}

TEST(PloverWire, PreTriggerWordAndStepMemory) {
  PloverCaptureConfig c;
  c.samples = 100000;
  EXPECT_EQ(pretrigger_word(c, 3, 2), 0x0203u);  // no trigger: no pre-trigger byte
  EXPECT_EQ(pre_samples(c), 0u);
  c.trigger.a.kind = TriggerDef::Edge{0, true};
  // The default fraction of 0.1 gives 25.5, truncated to 25.
  EXPECT_EQ(pretrigger_word(c, 3, 0) >> 16, 25u);
  EXPECT_EQ(pre_samples(c), 10000u);
  // Fractions above 0.9 are clamped, so the byte is 229.5 truncated and the pre-trigger part is
  // 90000 samples, far below the cap that byte 229 allows.
  c.pretrigger = 0.95f;
  EXPECT_EQ(pretrigger_word(c, 0, 0) >> 16, 229u);
  EXPECT_EQ(pretrigger_samples(c, pretrigger_word(c, 0, 0)), pre_samples(c));

  const auto clear = step_clear_words();
  ASSERT_EQ(clear.size(), 256u);
  EXPECT_EQ(clear[0], 0x1C0003u);
  EXPECT_EQ(clear[255], 255u << 3 | 0x1C0003u);
  const auto words = step_write_words(2, 5, 0x0102030405060708ull);
  ASSERT_EQ(words.size(), 16u);
  // The lowest byte, 0x08, goes first. Word 14 opens the pair for byte number 7, which is the top
  // byte, 0x01.
  EXPECT_EQ(words[0], 2u << 19 | 0x08u << 11 | 5u << 3 | 0u);
  EXPECT_EQ(words[1], 0x08u << 11 | 5u << 3 | 0u);
  EXPECT_EQ(words[14], 2u << 19 | 0x01u << 11 | 5u << 3 | 7u);
}

TEST(PloverWire, SerialNormalisation) {
  EXPECT_EQ(normalised_serial("1003250012A"), "1003250012");
  EXPECT_EQ(normalised_serial("1003250012"), "1003250012");
  // A letter is dropped only after nothing but digits, so the X keeps the whole serial intact, and
  // a lone letter stays because at least two characters are needed.
  EXPECT_EQ(normalised_serial("10032X0012A"), "10032X0012A");
  EXPECT_EQ(normalised_serial("A"), "A");
  EXPECT_EQ(normalised_serial("1B"), "1");
}

// Frames whose samples all carry `levels` (and the trigger flag from sample `trig_from`).
std::vector<uint8_t> frames(size_t count, uint8_t levels, uint64_t trig_from = UINT64_MAX, uint8_t repeat = 0) {
  std::vector<uint8_t> out;
  for (size_t f = 0; f < count; ++f) {
    uint64_t bits = 0;
    for (uint64_t k = 0; k < 10; ++k) {
      // Indexes count from 0 while the parser numbers samples from 1, so a trigger from index 60
      // shows up as sample 61.
      const uint64_t index = 10 * f + k;
      bits |= uint64_t((levels & 0xF) | (index >= trig_from ? 0x10 : 0)) << (5 * k);
    }
    for (int k = 0; k < 7; ++k) out.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    out.push_back(static_cast<uint8_t>(0x80 | repeat));
  }
  return out;
}

TEST(PloverParser, WarmUpNeverWritesEvenATriggeredSample) {
  RecordingSink sink;
  PloverParser<RecordingSink> parser(sink, 0, 100, false);
  // Every sample triggered: the first 41 are skipped, the 42nd starts.
  EXPECT_FALSE(parser.feed(frames(5, 0x3, 0)));
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0].s, 42u);
  EXPECT_EQ(sink.starts[0].start, 42u);
  // Without a trigger the first sample after the warm-up starts the window too.
  RecordingSink untriggered;
  PloverParser<RecordingSink> p2(untriggered, 0, 100, true);
  EXPECT_FALSE(p2.feed(frames(5, 0x3)));
  ASSERT_EQ(untriggered.starts.size(), 1u);
  EXPECT_EQ(untriggered.starts[0].start, 42u);
}

TEST(PloverParser, AnEarlyTriggerKeepsOnlyWhatWasRecorded) {
  RecordingSink sink;
  PloverParser<RecordingSink> parser(sink, 1000, 100, false);
  // The trigger at sample 61 comes before 1000 samples exist, so the window starts at 0 instead of
  // below it.
  auto bytes = frames(10, 0x1, 60);
  EXPECT_FALSE(parser.feed(bytes));
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0].s, 61u);
  EXPECT_EQ(sink.starts[0].start, 0u);
  EXPECT_LT(sink.starts[0].s - sink.starts[0].start, 1000u);
}

TEST(PloverParser, MarkerSearchBeforeAlignmentFailureAfter) {
  RecordingSink sink;
  PloverParser<RecordingSink> parser(sink, 0, 1000, true);
  std::vector<uint8_t> bytes{0x01, 0x02, 0x03};  // skipped one at a time
  auto good = frames(6, 0x0);  // data bytes without bit 7
  bytes.insert(bytes.end(), good.begin(), good.end());
  // Fed in odd pieces: the carry joins them.
  EXPECT_FALSE(parser.feed(std::span(bytes).first(13)));
  // The first piece held the 3 skipped bytes, one whole frame and 2 bytes of the next, which wait
  // in the carry for this one.
  EXPECT_FALSE(parser.feed(std::span(bytes).subspan(13)));
  EXPECT_EQ(parser.sample(), 60u);
  auto bad = frames(1, 0x0);
  bad[7] = 0x00;
  // The position counts skipped bytes and whole frames, 3 + 6 * 8 = 51, and names the first byte
  // of the frame without a marker.
  EXPECT_EQ(parser.feed(bad), std::optional<uint64_t>(3 + 48));
  // Before alignment more than 65535 skipped bytes fail too.
  RecordingSink other;
  PloverParser<RecordingSink> never(other, 0, 10, true);
  EXPECT_EQ(never.feed(std::vector<uint8_t>(70000, 0)), std::optional<uint64_t>(65535));
}

TEST(PloverParser, RepeatCountsAdvanceTheFirstSample) {
  RecordingSink sink;
  PloverParser<RecordingSink> parser(sink, 0, 1000, true);
  EXPECT_FALSE(parser.feed(frames(1, 0, UINT64_MAX, 3)));
  // A repeat of 3 moves the first sample on by 10 * 3 + 1 = 31; the other nine add one each.
  EXPECT_EQ(parser.sample(), 31u + 9u);
}

// The simulator's stream parsed back equals the waveform.
TEST(PloverParser, TheTestWaveformRoundTrips) {
  const uint64_t first = 1000, samples = 50000, pre = 5000;
  struct Case {
    bool triggered;
    uint64_t trigger;
  };
  for (const auto& c : {Case{false, first}, Case{true, first + 20000}}) {
    RecordingSink sink;
    PloverParser<RecordingSink> parser(sink, c.triggered ? pre : 0, samples - (c.triggered ? pre : 0), !c.triggered);
    sim::PloverFrameSource source(first, c.trigger);
    std::vector<uint8_t> buf;
    // The bound makes a parser that never completes fail the assertion below instead of looping
    // for ever.
    for (int i = 0; i < 1000 && !parser.done(); ++i) {
      buf.clear();
      source.append(buf, 999);
      ASSERT_FALSE(parser.feed(buf));
      if (parser.started()) parser.publish();
    }
    ASSERT_TRUE(parser.done());
    ASSERT_EQ(sink.starts.size(), 1u);
    // The window opens at 21000 - 5000 = 16000 with the trigger, and at 1000 + 41 = 1041 without
    // one, right after the warm-up.
    const uint64_t x = c.triggered ? c.trigger - pre : first + kWarmUpSamples;
    const auto want = sim::expected_traces(x, samples + 1);
    std::vector<std::vector<uint64_t>> got(4);
    for (const auto& p : sink.pushes) got[p.channel].push_back(p.position);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      std::vector<uint64_t> w;
      // Expected changes beyond what the sink holds are left out, since the trace is computed for
      // a fixed length.
      for (uint64_t at : want[ch].changes)
        if (at <= sink.held) w.push_back(at);
      EXPECT_EQ(got[ch], w) << "CH" << ch + 1 << (c.triggered ? " triggered" : "");
    }
  }
}

}  // namespace
}  // namespace quarvel::hw::plover
