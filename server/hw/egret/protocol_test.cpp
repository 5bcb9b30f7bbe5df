/*
 * Checks the Egret's wire encoding in both directions: the register words built from capture
 * settings, and the 16-byte sample frames that FrameParser turns into level changes. The frame
 * tests build byte streams with frame(), feed them to a parser and inspect what a RecordingSink
 * was told. The random tests keep the samples beside the encoded bytes, so plain_read() can work
 * out the expected changes without the parser.
 */
#include "hw/egret/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "hw/testing/recording_sink.h"
#include "trs/trs_store.h"

namespace quarvel::hw::egret {
namespace {

using testing::RecordingSink;
using Push = RecordingSink::Push;
using Bytes = std::vector<uint8_t>;

TriggerDef edge(uint16_t ch) { return {TriggerDef::Edge{ch, true}}; }
TriggerDef ext(bool rising, bool fifty) { return {TriggerDef::Ext{rising, fifty}}; }

Settings settings(TriggerSetup t = {}, float position = 0.1f, uint64_t samples = 1000, uint64_t rate = 125000000) {
  Settings s;
  s.samples = samples;
  s.sample_rate = rate;
  s.pre_trigger = position;
  s.thresholds_mv = {3300, 3300, 3300};
  s.trigger = std::move(t);
  return s;
}

// One frame of twelve samples (levels | 0x200 for the trigger flag).
void frame(Bytes& out, const std::array<uint16_t, 12>& samples, uint8_t repeat = 0) {
  // Twelve samples of ten bits fill bits 0 to 119, low bit first, which is bytes 0 to 14; byte 15
  // holds the marker bit 0x80 and a seven-bit repeat count. Bit 0 of sample 1 is bit 10 of the
  // frame, so it lands in byte 1 as bit 2.
  uint8_t f[16] = {};
  for (int k = 0; k < 12; ++k)
    for (int b = 0; b < 10; ++b)
      if (samples[k] >> b & 1) f[(10 * k + b) / 8] |= static_cast<uint8_t>(1 << ((10 * k + b) % 8));
  f[15] = static_cast<uint8_t>(0x80 | (repeat & 0x7F));
  out.insert(out.end(), f, f + 16);
}
std::array<uint16_t, 12> all(uint16_t v) {
  std::array<uint16_t, 12> a;
  a.fill(v);
  return a;
}

TEST(EgretProtocol, ControlWordsAndStatusFields) {
  EXPECT_EQ(control_word(kRegRun, kRunArm), 0x09000003u);
  EXPECT_EQ(control_word(kRegReboot, 0), 0x0C000000u);
  // Only the low 24 bits of the value fit under the register number: 0x12345678 loses its 0x12 and
  // becomes 0x345678.
  EXPECT_EQ(control_word(kRegPrescalerA, 0x12345678), 0x07345678u);
  // These positions are one bit lower than those in EgretStatus::decode, where the version starts
  // at bit 10 and the lock is bit 18.
  const StatusFields f = StatusFields::decode(0xB << 9 | 1 << 17 | 1 << 18 | 0x5 << 19);
  EXPECT_EQ(f.firmware_version, 0xB);
  EXPECT_TRUE(f.clock_locked);
  EXPECT_TRUE(f.triggered);
  EXPECT_EQ(f.fill, 5);
  const StatusFields none = StatusFields::decode(~(0xFu << 9 | 1u << 17 | 1u << 18 | 0xFu << 19));
  EXPECT_EQ(none.firmware_version, 0);
  EXPECT_FALSE(none.clock_locked || none.triggered);
  EXPECT_EQ(none.fill, 0);
}

TEST(EgretProtocol, RateCodes) {
  // From 62.5 MHz down the code is 125000000 / rate - 1, so 2500000 gives 50 - 1 = 49; 250 and 125
  // MHz have codes 0 and 1 outside that formula.
  const std::pair<uint64_t, int> cases[] = {{250000000, 0}, {125000000, 1}, {25000000, 4}, {12500000, 9},
                                            {6250000, 19},  {2500000, 49},  {62500000, 1}, {500000, 249}};
  for (auto [rate, code] : cases) EXPECT_EQ(*rate_code(rate), code) << rate;
  for (uint64_t bad : {100000000ull, 486381ull, 0ull, 3000000ull}) {
    auto r = rate_code(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "unsupported sample rate " + std::to_string(bad) + " Hz");
  }
}

TEST(EgretProtocol, ThresholdCodes) {
  const std::pair<uint16_t, int> cases[] = {{1800, 250}, {2500, 203}, {3300, 148}, {5000, 33}};
  for (auto [mv, code] : cases) EXPECT_EQ(threshold_code(mv), code) << mv;
  // Codes fall as the voltage rises, so input beyond the range clamps at 255 for low thresholds
  // and at 0 for high ones.
  EXPECT_EQ(threshold_code(0), 255);
  EXPECT_EQ(threshold_code(65535), 0);
}

TEST(EgretProtocol, TriggerModeBits) {
  struct Case {
    TriggerSetup t;
    StateEdge state;
    // The state edge code sits at bits 2 and 3: dual (3) adds 0xC to 0xCF0, and rising (1) adds
    // 0x4.
    uint32_t bits;
  } cases[] = {
      {{}, StateEdge::timing, 0xCF0},
      {{}, StateEdge::dual, 0xCFC},
      {{edge(0), edge(1), TriggerCombination::b_then_a}, StateEdge::rising, 0xCB4},
      {{ext(false, false), {}, TriggerCombination::either}, StateEdge::timing, 0x9D0},
      {{ext(true, true), ext(false, false), TriggerCombination::a_and_b}, StateEdge::timing, 0x7D0},
  };
  for (const auto& c : cases) EXPECT_EQ(trigger_mode_bits(c.t, c.state), c.bits);
}

TEST(EgretProtocol, ArmingRegisterValues) {
  Settings s = settings({edge(0)}, 0.9f, 1000, 25000000);
  s.thresholds_mv = {1800, 2500, 5000};
  s.industrial[0] = {true, true};
  s.industrial[2] = {false, true};
  s.industrial[4] = {true, true};  // terminations of 4 to 6 are not sent
  auto programs = compile_trigger(s.trigger);
  ASSERT_TRUE(programs);
  ArmingWords w = *arming_words(s, programs->first, programs->second);
  EXPECT_EQ(w.steps, 0x05E50002u);  // pre byte 229, no B steps, 2 A steps
  EXPECT_EQ(w.prescaler_a, 0x07000000u);
  EXPECT_EQ(w.prescaler_b, 0x08000000u);
  // The first flag of entry n goes to bit n and the second to bit 9 + n. Entries 0 and 4 give
  // 0x11, entries 0 and 2 give bits 9 and 11, and entry 4's second flag leaves no bit 13.
  EXPECT_EQ(w.industrial, 0x02000000u | 0x11 | 1 << 9 | 1 << 11);
  EXPECT_EQ(w.rate, 0x03000004u);
  EXPECT_EQ(w.thresholds, 0x04000000u | 250 | 203 << 8 | 33 << 16);
  EXPECT_EQ(w.mode, 0x01000000u | 0xCF0);
  // Two steps of eight bytes, each byte written selected then released.
  ASSERT_EQ(w.step_memory.size(), 32u);
  // The low byte goes to the lowest address: 0x30 at address 0 is written as 0x06098000 with the
  // select bit 19, then as 0x06018000 without it.
  const uint64_t first = 0x3FC0080000030ull;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t byte = (first >> (8 * k)) & 0xFF;
    EXPECT_EQ(w.step_memory[2 * k], 0x06000000u | 1u << 19 | byte << 11 | k);
    EXPECT_EQ(w.step_memory[2 * k + 1], 0x06000000u | byte << 11 | k);
  }
  EXPECT_EQ(w.step_memory[16] & 0x7FF, 8u);  // step 1 begins at address 8

  // The fraction is scaled to 255 and cut down: 0.1 gives 25.5 and so 25, as 0.9 gave 229 above.
  // Without a trigger the 0.5 is ignored and the byte is 0.
  EXPECT_EQ(pre_trigger_byte({edge(0)}, 0.1f), 25);
  EXPECT_EQ(pre_trigger_byte({}, 0.5f), 0);
  auto refused = arming_words(settings({}, 0.1f, 1000, 100000000), {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "unsupported sample rate 100000000 Hz");
}

TEST(EgretProtocol, PrefillAndReadSizes) {
  // With no trigger only the fixed 100 ms remain. Otherwise the pre-trigger part's duration is
  // added: half of 125000000 samples at 125 MHz is 500 ms, giving 600. The third case would need
  // 1800000000 samples but is held at 650000000, which is 260000 ms plus 100.
  EXPECT_EQ(prefill_ms(settings({}, 0.5f, 1000000, 125000000)), 100u);
  EXPECT_EQ(prefill_ms(settings({edge(0)}, 0.5f, 125000000, 125000000)), 600u);
  EXPECT_EQ(prefill_ms(settings({edge(0)}, 0.9f, 2000000000, 2500000)), 650000000ull * 1000 / 2500000 + 100);
  // A fill of 0 reads a small amount scaled with the rate; a nonzero fill asks for that many
  // blocks of 4194304 bytes. The last argument caps the result, which is cut to a multiple of 128
  // but not below 128: 1000000 becomes 999936.
  EXPECT_EQ(read_size(0, 125000000, 128000000), 32000u);
  EXPECT_EQ(read_size(0, 12500000, 128000000), 3200u);
  EXPECT_EQ(read_size(3, 12500000, 128000000), 3 * 4194304u);
  EXPECT_EQ(read_size(15, 125000000, 200), 128u);
  EXPECT_EQ(read_size(15, 125000000, 100), 128u);
  EXPECT_EQ(read_size(15, 125000000, 1000000), 1000000u - 1000000 % 128);
}

TEST(EgretProtocol, ErrorTexts) {
  EXPECT_EQ((EgretError{EgretError::Kind::StatusReadout, {}}).message(), "hardware fault: status readout kept failing");
  EXPECT_EQ(EgretError::corrupted("parse thread panicked").message(), "capture stream corrupted: parse thread panicked");
  EXPECT_EQ((EgretError{EgretError::Kind::TriggerConfig, "x"}).message(), "trigger config: x");
  EXPECT_EQ((EgretError{EgretError::Kind::Stalled, {}}).message(), "the device stopped sending data");
  EXPECT_EQ(Misaligned{17}.text(), "stream misaligned at byte 17 (alignment marker missing)");
}

TEST(EgretFrames, TwelveTenBitSamples) {
  std::array<uint16_t, 12> in;
  for (int k = 0; k < 12; ++k) in[k] = static_cast<uint16_t>((k * 0x57 + 0x301) & 0x3FF);
  Bytes b;
  frame(b, in);
  uint16_t out[12];
  frame_samples(b.data(), out);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(out[k], in[k]) << k;
}

TEST(EgretParser, WarmUpRepeatsAndTrigger) {
  RecordingSink sink;
  FrameParser<RecordingSink> p(sink, settings({}, 0.1f, 1000));
  Bytes in;
  // A trigger flag before any untriggered sample does not count.
  frame(in, all(0x200 | 0x001));
  frame(in, all(0x000));
  std::array<uint16_t, 12> third = all(0x200);
  third[5] = 0x200 | 0x100;  // CH9 high at sample 30
  frame(in, third, 2);       // the first sample advances by 25: s 49
  ASSERT_TRUE(p.feed(in));
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0].s, 49u);
  EXPECT_EQ(sink.starts[0].start, 49u);
  // Positions count from the trigger: third[5] is sample 54, and 54 - 49 = 5. The next sample is
  // low again, which gives the second change at 6; the frame's last sample is 49 + 11 = 60.
  EXPECT_EQ(sink.pushes, (std::vector<Push>{{5, 8, true}, {6, 8, false}}));
  EXPECT_EQ(p.sample(), 60u);
}

TEST(EgretParser, ResynchronisesBeforeTheTriggerOnly) {
  RecordingSink sink;
  FrameParser<RecordingSink> p(sink, settings({}, 0.1f, 1000));
  // At offsets 0 to 2 the byte where the marker belongs is a zero payload byte, so alignment is
  // first found at offset 3.
  Bytes in = {0x00, 0x00, 0x00};  // a stream that begins mid-frame
  for (int i = 0; i < 3; ++i) frame(in, all(0x000));
  frame(in, all(0x200 | 0x003));
  ASSERT_TRUE(p.feed(in));
  EXPECT_EQ(p.skipped(), 3u);
  EXPECT_TRUE(sink.starts.size() == 1);
  // Once the trigger is found, a missing marker ends the stream with an error instead of a new
  // search. The position counts from the first byte fed: 3 skipped plus four frames of 16 is 67.
  Bytes bad(16, 0x00);
  auto r = p.feed(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position, 3u + 4 * 16);
}

TEST(EgretParser, SplitBuffersCarryTheirTail) {
  Bytes in;
  for (int i = 0; i < 40; ++i) {
    std::array<uint16_t, 12> f;
    for (int k = 0; k < 12; ++k) f[k] = static_cast<uint16_t>((i > 3 ? 0x200 : 0) | ((i * 12 + k) % 7 == 0 ? 0x1FF : 0));
    frame(in, f, i % 3);
  }
  in.insert(in.begin(), {0x12, 0x34});  // misaligned start
  RecordingSink whole_sink;
  FrameParser<RecordingSink> whole(whole_sink, settings({}, 0.1f, 100000));
  ASSERT_TRUE(whole.feed(in));
  // Pieces of 1, 5 and 15 bytes never hold a whole frame, while 17 and 33 leave a growing tail, so
  // the parser has to join bytes across calls.
  for (size_t step : {1, 5, 15, 17, 33}) {
    RecordingSink sink;
    FrameParser<RecordingSink> split(sink, settings({}, 0.1f, 100000));
    for (size_t i = 0; i < in.size(); i += step)
      ASSERT_TRUE(split.feed(std::span(in).subspan(i, std::min(step, in.size() - i))));
    EXPECT_EQ(sink.pushes, whole_sink.pushes) << step;
    EXPECT_EQ(split.sample(), whole.sample()) << step;
    EXPECT_EQ(split.skipped(), 2u);
  }
  EXPECT_FALSE(whole_sink.pushes.empty());
}

// A random stream from its trigger on, and each sample's levels; with quiet
// stretches, now and then some frames keep their levels and repeat long.
struct RandomStream {
  Bytes in;
  std::vector<std::pair<uint64_t, uint16_t>> samples;  // from the trigger on
};
RandomStream random_stream(uint64_t seed, int frames, bool quiet_stretches, uint16_t channels = 0x1FF) {
  // Each call steps the generator held in `seed`, so adding or moving a call changes the stream
  // that a given seed produces.
  const auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  RandomStream r;
  frame(r.in, all(0x000));  // warm-up, untriggered: samples 1..24
  frame(r.in, all(0x000));
  uint64_t s = 24;
  uint16_t level = 0;
  int quiet = 0;
  for (int i = 0; i < frames; ++i) {
    std::array<uint16_t, 12> f;
    uint8_t repeat = next() % 4 == 0 ? static_cast<uint8_t>(next() % 5) : 0;
    // A stretch of one to six frames. The count is lowered before the samples are made, so the
    // last frame of a stretch has the long repeat but may change its levels again.
    if (quiet_stretches && quiet == 0 && next() % 200 == 0) quiet = static_cast<int>(next() % 6) + 1;
    if (quiet > 0) {
      --quiet;
      repeat = 127;
    }
    for (int k = 0; k < 12; ++k) {
      if (quiet == 0 && next() % 3) level = static_cast<uint16_t>((next() >> 20) & channels);
      // The very first sample carries the flag so that the trigger falls on the start of
      // `samples`; later flags are clear about once in 40.
      const bool flag = (i == 0 && k == 0) || next() % 40 != 0;
      f[k] = static_cast<uint16_t>(level | (flag ? 0x200 : 0));
      // A repeat stands for that many extra frames before the first sample: 127 moves it on by 12
      // * 127 + 1 = 1525 samples, the other eleven by 1 each.
      s += k == 0 ? 12 * uint64_t{repeat} + 1 : 1;
      r.samples.emplace_back(s, level);
    }
    frame(r.in, f, repeat);
  }
  return r;
}

// What a plain sample-by-sample read of the samples finds, up to `length`.
std::vector<Push> plain_read(const RandomStream& r, uint64_t length) {
  std::vector<Push> want;
  // The first sample is the baseline and yields no change itself, so `samples` must not be empty.
  uint16_t last = r.samples.front().second;
  for (const auto& [at, levels] : r.samples) {
    const uint64_t pos = at - r.samples.front().first;
    // A change at exactly `length` still counts.
    if (pos > length) break;
    for (uint32_t ch = 0; ch < 9; ++ch)
      if (((levels ^ last) >> ch) & 1) want.push_back({pos, ch, ((levels >> ch) & 1) != 0});
    last = levels;
  }
  return want;
}

// Frames wholly inside the window take a shorter path than those at its end
// or with a sample's flag clear: every change of a random stream, many
// channels at once, is the one a plain sample-by-sample read finds.
TEST(EgretParser, EveryChangeOfARandomStreamMatchesAPlainRead) {
  const auto r = random_stream(99, 3000, false);
  // The window ends inside a frame, two thirds of the way.
  const uint64_t length = (r.samples.back().first - r.samples.front().first) * 2 / 3 + 5;
  const auto want = plain_read(r, length);
  RecordingSink sink;
  FrameParser<RecordingSink> p(sink, settings({}, 0.1f, length));
  ASSERT_TRUE(p.feed(r.in));
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_EQ(sink.starts[0].s, r.samples.front().first);
  // A low count would mean that the window closed early and the comparison proved little.
  EXPECT_GT(want.size(), 20000u);
  EXPECT_EQ(sink.pushes, want);
}

// Both gathers of steady frames' changes, the plain one and (where the
// processor has it) the AVX2 one.
std::vector<bool> gathers() {
  if (lanes_supported()) return {false, true};
  return {false};
}

// Channel stores as the capture writes them, taking a channel's changes in
// a frame at once when `Runs`; the changes they were given, in order.
template <bool Runs>
struct StoresSink : RecordingSink {
  std::vector<TrsStoreRef> stores;
  std::vector<TrsWriter> writers;
  StoresSink() {
    for (int ch = 0; ch < 9; ++ch) writers.push_back(stores.emplace_back(TrsStore::create())->writer());
  }
  void window_started(uint64_t s, uint64_t start, uint64_t pre, uint64_t length) {
    RecordingSink::window_started(s, start, pre, length);
    for (auto& w : writers) w.reset();
  }
  void push(uint64_t position, uint32_t channel, bool level) {
    RecordingSink::push(position, channel, level);
    writers[channel].push(position, level);
  }
  // Exists only with `Runs`; without it, changes can reach the stores through push alone.
  void push_run(uint64_t position, uint32_t channel, const RunMask& mask, bool first_level)
    requires Runs
  {
    // Bit b of word w is a change at position + 64 * w + b, and levels alternate from first_level:
    // a mask of 0b101 with true is high at position and low two samples later. The base class's
    // push records each one, since this class's own would write it to the store a second time.
    bool level = first_level;
    for (uint32_t w = 0; w < mask.size(); ++w)
      for (uint64_t m = mask[w]; m; m &= m - 1, level = !level)
        RecordingSink::push(position + 64 * w + static_cast<uint32_t>(__builtin_ctzll(m)), channel, level);
    writers[channel].push_run(position, mask, first_level);
  }
  void hold(uint64_t end, uint32_t levels, bool publish) {
    RecordingSink::hold(end, levels, publish);
    for (uint32_t ch = 0; ch < 9; ++ch) {
      writers[ch].hold_until(end, (levels >> ch) & 1);
      if (publish) writers[ch].publish();
    }
  }
};

// The frames' changes handed on a channel at a time are the changes a plain
// read finds, and the stores they fill are byte for byte those filled one
// change at a time: random streams with quiet stretches (entries of three
// bytes), fed in random pieces with publishes (chunks sealed anywhere).
TEST(EgretParser, ChangesByChannelFillTheStoresAsSingleChanges) {
  for (const bool lanes : gathers())
    for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
      SCOPED_TRACE(lanes ? "lanes" : "plain");
      // Seed 6: channels 0 and 8 never change.
      const auto r = random_stream(seed, 4000, true, seed == 6 ? 0x0FE : 0x1FF);
      const uint64_t length = (r.samples.back().first - r.samples.front().first) * 3 / 4 + 7;
      StoresSink<true> runs;
      StoresSink<false> ones;
      FrameParser<StoresSink<true>> pr(runs, settings({}, 0.1f, length), lanes);
      FrameParser<StoresSink<false>> po(ones, settings({}, 0.1f, length));
      // Both parsers get the same pieces and publish at the same points; otherwise their chunks
      // could be cut differently and a byte comparison would mean nothing.
      uint64_t cut = seed;
      for (size_t at = 0; at < r.in.size();) {
        cut = cut * 6364136223846793005ull + 1442695040888963407ull;
        const size_t n = std::min<size_t>(r.in.size() - at, 1 + (cut >> 40) % 3000);
        ASSERT_TRUE(pr.feed(std::span(r.in).subspan(at, n)));
        ASSERT_TRUE(po.feed(std::span(r.in).subspan(at, n)));
        pr.publish(true);
        po.publish(true);
        at += n;
      }
      // Runs arrive channel by channel, so positions are out of order across channels. The sort is
      // stable, which keeps channels ascending where positions are equal, as in plain_read.
      auto sorted = runs.pushes;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Push& a, const Push& b) { return a.position < b.position; });
      EXPECT_EQ(sorted, plain_read(r, length)) << seed;
      EXPECT_EQ(ones.pushes, plain_read(r, length)) << seed;
      for (uint32_t ch = 0; ch < 9; ++ch) {
        const auto a = runs.stores[ch]->snapshot(), b = ones.stores[ch]->snapshot();
        ASSERT_EQ(a.chunk_count(), b.chunk_count()) << seed << " " << ch;
        // The two silent channels of seed 6 still need a chunk, but not several.
        EXPECT_GT(a.chunk_count(), seed == 6 && (ch == 0 || ch == 8) ? 0u : 2u);
        EXPECT_EQ(a.end_sample, b.end_sample);
        EXPECT_EQ(a.transitions, b.transitions);
        EXPECT_EQ(a.level, b.level);
        for (size_t c = 0; c < a.chunk_count(); ++c) {
          const auto x = a.chunk(c).bytes(), y = b.chunk(c).bytes();
          ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << seed << " " << ch << " " << c;
          EXPECT_EQ(a.index(c).first_sample, b.index(c).first_sample);
          EXPECT_EQ(a.index(c).first_transition, b.index(c).first_transition);
        }
      }
    }
}

TEST(EgretParser, GivesUpAfterAMegabyteOfNoise) {
  RecordingSink sink;
  FrameParser<RecordingSink> p(sink, settings());
  // Zero bytes lack the marker bit. As each offset needs 16 bytes, kMaxSkip + 15 bytes allow
  // exactly kMaxSkip offsets to be tried; the next piece makes offset kMaxSkip testable, and there
  // the parser gives up.
  Bytes noise(kMaxSkip + 15, 0x00);
  ASSERT_TRUE(p.feed(noise));
  Bytes more(16, 0x00);
  auto r = p.feed(more);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().position, kMaxSkip);
}

}  // namespace
}  // namespace quarvel::hw::egret
