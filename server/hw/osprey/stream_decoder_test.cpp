#include "hw/osprey/stream_decoder.h"

#include <gtest/gtest.h>

namespace quarvel::hw::osprey {
namespace {

using Bytes = std::vector<uint8_t>;

struct Recorder {
  std::vector<std::pair<uint64_t, bool>> pushed;
  uint64_t held = 0;
  bool level = false;
  int published = 0;
  void push(uint64_t at, bool l) { pushed.emplace_back(at, l); }
  void hold_until(uint64_t at, bool l) { held = at, level = l; }
  void publish() { ++published; }
};

void data(Bytes& out, std::array<uint32_t, 7> samples) {
  uint8_t w[16] = {};
  for (int i = 0; i < 7; ++i)
    for (int b = 0; b < 18; ++b)
      if ((samples[i] >> b) & 1) {
        const int bit = 18 * i + b;
        w[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
      }
  out.insert(out.end(), w, w + 16);
}
void control(Bytes& out, WordKind kind, uint32_t value) {
  uint8_t w[16] = {};
  w[0] = static_cast<uint8_t>(value), w[1] = static_cast<uint8_t>(value >> 8), w[2] = static_cast<uint8_t>(value >> 16);
  w[15] = static_cast<uint8_t>(static_cast<uint8_t>(kind) << 6);
  out.insert(out.end(), w, w + 16);
}
std::array<uint32_t, 7> all(uint32_t v) { return {v, v, v, v, v, v, v}; }

// The words of `b` in one call (`seed` 0) or in blocks of 0 to 40 words
// drawn from `seed`, as a lane's chunks and cuts split them.
template <class Writer>
void parse_in_blocks(StreamDecoder<Writer>& d, const Bytes& b, uint64_t seed) {
  const bool whole = seed == 0;
  for (size_t at = 0; at < b.size();) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const size_t n = whole ? b.size() : std::min(b.size() - at, (seed >> 33) % 41 * kStreamWord);
    d.parse_words(b.data() + at, n);
    at += n;
  }
}

struct Lane {
  explicit Lane(int64_t pre, int64_t post, std::atomic<int64_t>* shared = nullptr)
      : writers(18), decoder({pre, post, shared, [this](int64_t h) { reported = h; }}, writers) {}
  void feed(const Bytes& b) { decoder.parse_words(b.data(), b.size()); }
  std::vector<Recorder> writers;
  StreamDecoder<Recorder> decoder;
  int64_t reported = -1;
};

TEST(OspreyStreamWords, Plausibility) {
  Bytes b;
  control(b, WordKind::idle, 0);
  control(b, WordKind::idle, 5);
  control(b, WordKind::trigger, 0x101);
  control(b, WordKind::sync, 0x40);
  data(b, all(0x3FFFF));
  EXPECT_FALSE(plausible_word(&b[0]));   // idle of no samples
  EXPECT_TRUE(plausible_word(&b[16]));
  EXPECT_FALSE(plausible_word(&b[32]));  // byte 1 set
  EXPECT_TRUE(plausible_word(&b[48]));
  EXPECT_TRUE(plausible_word(&b[64]));
  b[48 + 7] = 1;
  EXPECT_FALSE(plausible_word(&b[48]));
}

TEST(OspreyStreamWords, IdleRunsTriggerAndTheWindow) {
  std::atomic<int64_t> shared{-1};
  Lane lane(10, 20, &shared);
  Bytes b;
  data(b, all(0));                          // samples 1-7
  control(b, WordKind::idle, 2);            // 14 samples without change
  control(b, WordKind::idle, 9);            // repeated: ignored
  control(b, WordKind::trigger, 0b1);       // sample 0 of the next data word
  data(b, {1, 1, 3, 3, 3, 3, 0});           // samples 22-28, the trigger at 22
  data(b, all(0));                          // 29-35
  lane.feed(b);
  ASSERT_TRUE(lane.decoder.window_started());
  EXPECT_EQ(lane.reported, 10);  // pre samples held
  EXPECT_EQ(shared.load(), 10);
  EXPECT_EQ(lane.decoder.origin(), 12);
  EXPECT_EQ(lane.decoder.window_length(), 22 + 20 - 12);
  // Channel 0 rose at the trigger (22 → 10), channel 1 at 24 → 12; both fell at 28 → 16.
  EXPECT_EQ(lane.writers[0].pushed, (std::vector<std::pair<uint64_t, bool>>{{10, true}, {16, false}}));
  EXPECT_EQ(lane.writers[1].pushed, (std::vector<std::pair<uint64_t, bool>>{{12, true}, {16, false}}));
  EXPECT_EQ(lane.decoder.since_trigger(), 15 + 13);  // the trigger counts with its idle run
  EXPECT_EQ(lane.decoder.publish(true), 35 - 12);
  EXPECT_EQ(lane.writers[5].held, 23u);
  EXPECT_EQ(lane.writers[5].published, 1);
}

TEST(OspreyStreamWords, ShortHistoryAndASecondGroupShareTheEffectivePreTrigger) {
  std::atomic<int64_t> shared{-1};
  Lane first(1000, 7, &shared);
  Bytes b;
  data(b, {0, 2, 2, 0, 0, 0, 0});  // a change in the history, replayed at its place
  control(b, WordKind::trigger, 0b100);
  data(b, all(0));  // trigger at sample 10
  first.feed(b);
  EXPECT_EQ(first.reported, 10);
  EXPECT_EQ(first.decoder.origin(), 0);
  EXPECT_EQ(first.writers[1].pushed, (std::vector<std::pair<uint64_t, bool>>{{2, true}, {4, false}}));

  Lane second(1000, 7, &shared);
  Bytes c;
  control(c, WordKind::trigger, 0b1);
  data(c, all(0));  // this group's trigger at sample 1
  second.feed(c);
  EXPECT_EQ(second.reported, -1);  // the first group won
  EXPECT_EQ(second.decoder.origin(), 0);
  EXPECT_TRUE(second.writers[0].pushed.empty());  // no change: the base level from sample 0
}

TEST(OspreyStreamWords, SyncLevelsCarryOverFromTheLastSample) {
  Lane lane(0, 100);
  Bytes b;
  control(b, WordKind::sync, 0b1000010);
  data(b, all(0));
  data(b, all(0));
  control(b, WordKind::sync, 0);
  data(b, all(0));
  lane.feed(b);
  const auto& s = lane.decoder.sync_steps();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].sample, 2);  // bit 1 of the first word
  EXPECT_EQ(s[1].sample, 3);
  EXPECT_EQ(s[2].sample, 7);  // bit 6, then held through the second word
  EXPECT_EQ(s[3].sample, 15);
  EXPECT_FALSE(s[3].level);
}

// A long random stream with idle runs, written after a trigger: every
// channel's changes equal those of the plain sample-by-sample reading.
TEST(OspreyStreamWords, EveryChangeOfARandomStreamIsWrittenOnce) {
  uint64_t seed = 12345;
  const auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  Bytes b;
  control(b, WordKind::trigger, 0b1);
  uint32_t level = 0;
  for (int w = 0; w < 5000; ++w) {
    if (next() % 5 == 0) {
      control(b, WordKind::idle, static_cast<uint32_t>(next() % 50) + 1);
      if (next() % 2) control(b, WordKind::idle, 3);  // repeated: ignored
    }
    if (next() % 7 == 0) control(b, WordKind::sync, static_cast<uint32_t>(next() & 0x7F));
    std::array<uint32_t, 7> s;
    for (auto& v : s) {
      if (next() % 3 == 0) level ^= 1u << (next() % 18);
      v = level;
    }
    data(b, s);
  }
  // The reference: levels per sample from the same stream, read plainly.
  std::vector<uint32_t> samples;
  {
    int64_t pending = 0;
    bool prev_idle = false;
    for (size_t at = 16; at < b.size(); at += 16) {
      const uint8_t* w = &b[at];
      const bool after_idle = prev_idle;
      prev_idle = false;
      const auto kind = word_kind(w);
      if (kind == WordKind::idle) {
        prev_idle = true;
        if (!after_idle) pending += int64_t{w[0]} * 7;
        continue;
      }
      if (kind != WordKind::data) continue;
      for (int i = 0; i < 7; ++i) {
        for (int64_t k = 0; k < pending; ++k) samples.push_back(samples.empty() ? 0 : samples.back());
        pending = 0;
        uint32_t v = 0;
        for (int bit = 0; bit < 18; ++bit) {
          const int p = 18 * i + bit;
          if ((w[p / 8] >> (p % 8)) & 1) v |= 1u << bit;
        }
        samples.push_back(v);
      }
    }
  }
  std::vector<std::vector<std::pair<uint64_t, bool>>> want(18);
  for (size_t i = 0; i < samples.size(); ++i)
    for (int ch = 0; ch < 18; ++ch) {
      const bool now = (samples[i] >> ch) & 1;
      const bool before = i ? (samples[i - 1] >> ch) & 1 : false;
      if (i > 0 && now != before) want[ch].emplace_back(i, now);  // the first sample is the base level
    }
  for (uint64_t split : {0, 1, 2}) {
    SCOPED_TRACE(split);
    Lane lane(0, static_cast<int64_t>(samples.size()) + 10);
    parse_in_blocks(lane.decoder, b, split);
    for (int ch = 0; ch < 18; ++ch) EXPECT_EQ(lane.writers[ch].pushed, want[ch]) << "channel " << ch;
  }
}

// Every channel changing at random, a lane with fewer writers than the
// word's 18 channels, and a window that ends inside a word.
TEST(OspreyStreamWords, DenseChangesOfFewerWritersUpToTheWindowsEnd) {
  uint64_t seed = 777;
  const auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull; };
  Bytes b;
  control(b, WordKind::trigger, 0b1);
  std::vector<uint32_t> samples;
  for (int w = 0; w < 3000; ++w) {
    std::array<uint32_t, 7> s;
    for (auto& v : s) samples.push_back(v = static_cast<uint32_t>(next() >> 40) & 0x3FFFF);
    data(b, s);
  }
  const int64_t length = 15003;  // sample 2 of word 2143
  std::vector<std::vector<std::pair<uint64_t, bool>>> want(7);
  for (size_t i = 1; i <= static_cast<size_t>(length); ++i)
    for (int ch = 0; ch < 7; ++ch)
      if (((samples[i] ^ samples[i - 1]) >> ch) & 1) want[ch].emplace_back(i, ((samples[i] >> ch) & 1) != 0);
  for (uint64_t split : {0, 1, 2}) {
    SCOPED_TRACE(split);
    std::vector<Recorder> writers(7);
    StreamDecoder<Recorder> decoder({0, length, nullptr, {}}, writers);
    parse_in_blocks(decoder, b, split);
    for (int ch = 0; ch < 7; ++ch) {
      EXPECT_GT(want[ch].size(), 5000u);
      EXPECT_EQ(writers[ch].pushed, want[ch]) << "channel " << ch;
    }
    EXPECT_EQ(decoder.publish(false), length);
    EXPECT_TRUE(decoder.done());
  }
}

}  // namespace
}  // namespace quarvel::hw::osprey
