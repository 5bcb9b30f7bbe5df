// The Curlew's wire byte for byte: the configuration frame and its DAC
// codes, clock and step limits, the lengths, the ring origin, the pattern
// packing and the 4-bit decoder.
#include "hw/curlew/protocol.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarvel::hw::curlew {
namespace {

CurlewCaptureConfig config(uint8_t model) {
  CurlewCaptureConfig c = idle_config(model);
  c.samples = 1000;
  c.sample_rate = 10000;
  return c;
}

TriggerSetup edge_trigger() {
  TriggerSetup t;
  t.a.kind = TriggerDef::Edge{0, true};
  return t;
}

TEST(CurlewFrame, EveryFieldInPlace) {
  CurlewCaptureConfig c = config(3);
  c.trigger = edge_trigger();
  c.pretrigger = 0.5f;
  c.channel_io = {0, 1, 2, 0};
  c.pulls = {0, 1, 2, 0};
  c.differential = {true, false};
  c.threshold_mv = 1800;
  auto f = encode_config(c, {0x11223344, 0xAABBCCDD}, 0x1234, true, 1, 0);
  ASSERT_TRUE(f);
  // Pair (CH1, CH2) differential makes both inputs; CH3 stays open drain.
  const std::vector<uint8_t> want{0xF1, 0x49, 0x10, 0x27, 0x34, 0x12, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x40, 0x7E,
                                  0x00, 0xB0, 0x00, 0x02, 0x90, 0x0B, 0x6B, 70,   30,   0x20, 0x01, 0x00, 0xF4,
                                  0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA};
  EXPECT_EQ(*f, want);
}

TEST(CurlewFrame, IdleFrameOfEachModel) {
  for (uint8_t m = 0; m < 4; ++m) {
    auto f = encode_config(idle_config(m), {}, 0, false, 1, 0);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), kFrameBytes);
    const uint32_t words = static_cast<uint32_t>(model_info(m).max_samples / 4);
    const uint32_t post = (static_cast<uint32_t>(model_info(m).max_samples) - 4) / 4 + 1;
    EXPECT_EQ((*f)[1], m == 3 ? 0x00 : 0x01) << int(m);  // 200 MHz needs no divider
    EXPECT_EQ((*f)[6] | (*f)[7] << 8 | (*f)[8] << 16, words);
    EXPECT_EQ((*f)[9] | (*f)[10] << 8 | ((*f)[11] & 0x0F) << 16, words);
    EXPECT_EQ((*f)[12] | (*f)[13] << 8 | ((*f)[14] & 0x0F) << 16, post);
    EXPECT_EQ((*f)[14] >> 4, 0x0F);  // all inputs
    EXPECT_EQ((*f)[17], 0xF0);
    EXPECT_EQ((*f)[19], 0x0F);
    EXPECT_EQ(std::vector<uint8_t>(f->begin() + 20, f->end()), (std::vector<uint8_t>{129, 70, 0x20, 1, 0}));
  }
}

TEST(CurlewFrame, DacCodesOfTheThresholdChoices) {
  struct Row {
    uint16_t mv;
    uint8_t first, second;
  };
  for (auto [mv, first, second] : {Row{1800, 70, 30}, Row{2800, 110, 44}, Row{3300, 129, 70}, Row{3600, 141, 79},
                                   Row{5000, 196, 114}}) {
    CurlewCaptureConfig c = config(2);
    c.threshold_mv = mv;
    auto f = encode_config(c, {}, 0, false, 1, 0);
    EXPECT_EQ((*f)[20], first) << mv;
    EXPECT_EQ((*f)[21], second) << mv;
    // The Curlew-1 has a fixed threshold.
    c.model = 0;
    f = encode_config(c, {}, 0, false, 1, 0);
    EXPECT_EQ((*f)[20], 129);
    EXPECT_EQ((*f)[21], 70);
  }
  // Out of range thresholds are clamped to 1.6..5 V before the codes.
  EXPECT_EQ(threshold_dac(1600), 62);
  CurlewCaptureConfig low = config(3);
  low.threshold_mv = 100;
  EXPECT_EQ((*encode_config(low, {}, 0, false, 1, 0))[20], 62);
}

TEST(CurlewFrame, ClockDivider) {
  struct Row {
    uint32_t rate;
    bool ok;
    uint8_t flag;
    uint16_t word;
  };
  for (auto [rate, ok, flag, word] : {Row{200000000, true, 0, 0}, Row{100000000, true, 1, 1}, Row{10000, true, 1, 10000},
                                      Row{1525, false, 0, 0}, Row{150000000, false, 0, 0}, Row{3000000, false, 0, 0},
                                      Row{0, false, 0, 0}}) {
    CurlewCaptureConfig c = config(3);
    c.sample_rate = rate;
    auto f = encode_config(c, {}, 0, false, 1, 0);
    ASSERT_EQ(f.has_value(), ok) << rate;
    if (!ok) {
      EXPECT_EQ(f.error().message(), "unsupported clock " + std::to_string(rate) + " Hz");
      continue;
    }
    EXPECT_EQ((*f)[1] & 1, flag) << rate;
    EXPECT_EQ((*f)[2] | (*f)[3] << 8, word) << rate;
  }
}

TEST(CurlewFrame, StepLimit) {
  CurlewCaptureConfig c = config(3);
  auto too_many = encode_config(c, std::vector<uint32_t>(129, 1), 0, true, 1, 0);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message(), "trigger sequence too long: 129 steps, the device holds 128");
  auto full = encode_config(c, std::vector<uint32_t>(128, 1), 0, true, 1, 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 26u + 512u);
  EXPECT_EQ((*full)[16], 128);
  EXPECT_EQ((*full)[25], 0xF4);
}

TEST(CurlewConfig, LengthsAndChannelCodes) {
  CurlewCaptureConfig c = config(1);
  EXPECT_EQ(pretrigger_samples(c), 4);
  EXPECT_EQ(pretrigger_words(c), 2);
  EXPECT_EQ((*encode_config(c, {}, 0, true, 1, 0))[12], (1000 - 4) / 4 + 1);
  c.trigger = edge_trigger();
  c.pretrigger = 0.5f;
  EXPECT_EQ(pretrigger_samples(c), 500);
  EXPECT_EQ(post_trigger_samples(c), 500);
  c.pretrigger = std::nanf("");
  EXPECT_EQ(pretrigger_samples(c), 4);
  c.pretrigger = 5.0f;  // clamped to 0.9f, just below 0.9: 899.99 samples, 896 in whole words
  EXPECT_EQ(pretrigger_samples(c), 896);

  // Open drain is push-pull on the Curlew-1 and -2; differential pairs only
  // where the model has them.
  c.channel_io = {2, 2, 2, 2};
  c.differential = {true, true};
  EXPECT_EQ(io_codes(c), (std::array<uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(differential_mask(c), 0u);
  c.model = 2;
  EXPECT_EQ(io_codes(c), (std::array<uint8_t, 4>{0, 0, 2, 2}));
  EXPECT_EQ(differential_mask(c), 1u);
  c.model = 3;
  EXPECT_EQ(io_codes(c), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(differential_mask(c), 0x101u);
  EXPECT_EQ(invert_mask(0x101), 0x09);

  // Generation: no capture words, one post word, the pattern's memory words.
  c.operation = 1;
  c.generator_samples = 400;
  auto f = *encode_config(c, {}, 0, false, 1, 0);
  EXPECT_EQ(f[6] | f[7] << 8 | f[8] << 16, 0);
  EXPECT_EQ(f[9] | f[10] << 8, 100);
  EXPECT_EQ(f[12] | f[13] << 8, 1);
  c.operation = 2;
  f = *encode_config(c, {}, 0, false, 1, 0);
  EXPECT_EQ(f[9] | f[10] << 8, 250 + 100);
}

TEST(CurlewRing, OriginAndTriggerSample) {
  // Without trigger, pre = 2 words: address 9 gives origin byte 16 and sample 8.
  EXPECT_EQ(ring_origin(9 << 4, 2, 250), (RingOrigin{16, 8}));
  // The refinement bits move the trigger back inside its word.
  EXPECT_EQ(ring_origin(9 << 4 | 8, 2, 250).trigger_sample, 5);
  EXPECT_EQ(ring_origin(9 << 4 | 4, 2, 250).trigger_sample, 6);
  EXPECT_EQ(ring_origin(9 << 4 | 2, 2, 250).trigger_sample, 7);
  // An address below pre - 1 wraps to the ring's end.
  const RingOrigin wrapped = ring_origin(0 << 4, 3, 250);
  EXPECT_EQ(wrapped.origin_byte, 2u * (1 - 3 + 250 + 1));
  EXPECT_EQ(wrapped.trigger_sample, 4 * (3 - 1));
}

TEST(CurlewPattern, PacksFourSamplesPerWord) {
  const std::vector<uint8_t> p{0xA, 0xB, 0xC, 0xD, 0xE};
  EXPECT_EQ(pack_pattern(p, 5), (std::vector<uint8_t>{0xCD, 0xAB, 0xEE, 0xEE}));
  EXPECT_EQ(pack_pattern(p, 4), (std::vector<uint8_t>{0xCD, 0xAB}));
  EXPECT_EQ(pack_pattern(p, 99).size(), 4u);  // never beyond the pattern
  EXPECT_TRUE(pack_pattern({}, 4).empty());
}

struct Recorder {
  std::vector<std::tuple<int64_t, uint32_t, bool>> pushes;
  int64_t held = -1;
  uint8_t levels = 0;
  void push(int64_t p, uint32_t ch, bool l) { pushes.emplace_back(p, ch, l); }
  void hold(int64_t end, uint8_t l) {
    held = end;
    levels = l;
  }
};

TEST(CurlewDecoder, NibblesInOrderInvertedAndCut) {
  Recorder r;
  CurlewDecoder<Recorder> d(r, 5, 0x09);
  d.publish();
  EXPECT_EQ(r.held, -1);  // nothing seen yet
  // Samples 0x9 0x8 | 0x1 0x0 | 0xF: after the XOR 0x0 0x1 | 0x8 0x9 | (cut).
  const std::vector<uint8_t> bytes{0x98, 0x10};
  d.feed(bytes);
  d.feed(std::vector<uint8_t>{0x66});
  d.publish();
  using T = std::tuple<int64_t, uint32_t, bool>;
  EXPECT_EQ(r.pushes, (std::vector<T>{{1, 0, true}, {2, 0, false}, {2, 3, true}, {3, 0, true}, {4, 1, true},
                                      {4, 2, true}}));
  EXPECT_EQ(d.position(), 5);
  EXPECT_EQ(r.held, 5);
  EXPECT_EQ(r.levels, 0xF);
}

TEST(CurlewDecoder, QuietBytesAndOddEnds) {
  Recorder r;
  CurlewDecoder<Recorder> d(r, 11, 0);
  // Two quiet bytes, a change inside a byte, then a quiet stretch again.
  d.feed(std::vector<uint8_t>{0x55, 0x55, 0x5A, 0xAA, 0xAA});
  d.feed(std::vector<uint8_t>{0x5F});  // only its high nibble fits
  d.publish();
  using T = std::tuple<int64_t, uint32_t, bool>;
  EXPECT_EQ(r.pushes, (std::vector<T>{{5, 0, false}, {5, 1, true}, {5, 2, false}, {5, 3, true},
                                      {10, 0, true}, {10, 1, false}, {10, 2, true}, {10, 3, false}}));
  EXPECT_EQ(r.held, 11);
  EXPECT_EQ(r.levels, 0x5);
}

}  // namespace
}  // namespace quarvel::hw::curlew
