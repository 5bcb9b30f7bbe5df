/*
 * Checks both transition readers by writing stores with the fixture helpers, reading them back and
 * comparing what an iterator finds in the resulting stores. read4 covers the straight-through
 * layout in one call; tests of the other layout build their bytes themselves, since they vary the
 * start sample. Seen flattens a store into values that can be compared and printed.
 */
#include "project/legacy/transitions.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"
#include "trs/trs_iter.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;
using fixture::Channel;
using fixture::Source;

struct Seen {
  bool initial = false;
  std::vector<std::pair<uint64_t, bool>> changes;
  int64_t end = 0;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  o << "initial " << s.initial << " end " << s.end << ":";
  for (auto [a, l] : s.changes) o << " " << a << "/" << l;
  return o;
}

// The iterator also yields the starting level as a transition; it is left out of changes because
// initial already holds it.
Seen seen(const TrsStoreRef& store) {
  const TrsSnapshot snap = store->snapshot();
  Seen s;
  s.initial = snap.initial_level();
  s.end = snap.end_sample;
  TrsIter it(snap);
  while (auto t = it.next())
    if (!t->initial) s.changes.push_back({t->sample, t->level});
  return s;
}

LResult<TransitionData> read4(const std::vector<Channel>& chs, uint8_t version = 4, double period = 1e-6,
                              bool load = true) {
  Bytes b;
  fixture::transition_store4(b, chs, version, period);
  Source s(b);
  return read_transition_store(s.reader, {.load_samples = load});
}

TEST(LegacyTransitions, ChannelsBecomeStores) {
  struct Case {
    const char* what;
    Channel channel;
    Seen expected;
  };
  Channel empty;
  empty.end = 777;
  Channel only_first;
  only_first.end = 40;
  only_first.chunks.push_back({0, {}});
  fixture::entry(only_first.chunks[0].entries, 500, true);  // the first entry's value is not used
  // 90 after 100 is raised to 100, so both changes land on sample 100.
  Channel decreasing = fixture::channel(false, {}, 200);
  fixture::entry(decreasing.chunks[0].entries, 100, true);
  fixture::entry(decreasing.chunks[0].entries, 90, false);
  // An entry whose bytes go on in the next chunk keeps the first chunk's base.
  Channel split;
  split.end = 10;
  split.chunks.push_back({1000, {}});
  fixture::entry(split.chunks[0].entries, 0, false);
  std::vector<uint8_t> two;
  fixture::entry(two, 70, true);  // two bytes: 6 | more, then 1
  split.chunks[0].entries.push_back(two[0]);
  // The value counts from the first chunk: 1000 + 70 = 1070, not 5070. That also outruns the
  // declared end of 10, so the store ends at 1070.
  split.chunks.push_back({5000, {two[1]}});
  // No chunks means no starting level to hold, so the store's end stays 0 although the channel
  // declares 777.
  const std::vector<Case> cases = {
      {"no chunks", empty, {false, {}, 0}},
      {"only the first entry", only_first, {true, {}, 40}},
      {"samples never go back", decreasing, {false, {{100, true}, {100, false}}, 200}},
      {"entry across chunks", split, {false, {{1070, true}}, 1070}},
      {"many chunks", fixture::channel(true, {{5, false}, {70, true}, {4100, false}, {1ull << 40, true}}, 9, 2),
       {true, {{5, false}, {70, true}, {4100, false}, {1ull << 40, true}}, int64_t{1} << 40}},
  };
  for (const Case& c : cases) {
    auto r = read4({c.channel});
    ASSERT_TRUE(r) << c.what << ": " << r.error().text;
    ASSERT_EQ(r->stores.size(), 1u);
    EXPECT_EQ(seen(r->stores[0]), c.expected) << c.what;
  }
}

TEST(LegacyTransitions, RateAndEnd) {
  const std::vector<Channel> chs = {fixture::channel(false, {{10, true}}, 50), fixture::channel(true, {}, 900)};
  for (bool load : {true, false}) {
    auto r = read4(chs, 4, 3e-9, load);
    ASSERT_TRUE(r);
    // 1 / 3e-9 is 333333333.33, rounded down. The end is the larger of 50 and 900, and is found
    // even when no samples are loaded.
    EXPECT_EQ(r->sample_rate, 333333333u);
    EXPECT_EQ(r->end_sample, 900);
    EXPECT_EQ(r->stores.size(), load ? 2u : 0u);
  }
  // Version 3 is read without a period, so the rate stays 0.
  EXPECT_EQ(read4(chs, 3)->sample_rate, 0u);
  EXPECT_EQ(rate_from_period(0.000001), 1000000u);
  EXPECT_EQ(rate_from_period(-1), 0u);
  EXPECT_EQ(rate_from_period(0), 0u);
  EXPECT_EQ(rate_from_period(1e-300), UINT64_MAX);
  EXPECT_EQ(rate_from_period(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(LegacyTransitions, Format3StartSample) {
  // With start 1000 the changes at 900 and 1000 are dropped, 1001 becomes 1 and the end 3000
  // becomes 2000.
  Channel c = fixture::channel(false, {{900, true}, {1000, false}, {1001, true}}, 3000);
  Channel before = fixture::channel(false, {{900, true}, {1000, false}}, 500);
  Bytes b;
  fixture::transition_store3(b, {c, before}, 1, 1e-6, 1000);
  Source s(b);
  auto r = read_zvk_transition_store(s.reader, {.load_samples = true});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->end_sample, 2000);
  EXPECT_EQ(r->sample_rate, 1000000u);
  ASSERT_EQ(r->stores.size(), 2u);
  EXPECT_EQ(seen(r->stores[0]), (Seen{false, {{1, true}}, 2000}));
  // Everything lay at or before the start: only the level then remains.
  EXPECT_EQ(seen(r->stores[1]), (Seen{false, {}, 0}));
  // Proves the final seek: after decoding, the reader must stand behind the trailing fields again,
  // not behind the last chunk.
  EXPECT_EQ(s.reader.remaining(), 0u);
}

TEST(LegacyTransitions, Format3NegativeStartShiftsNothing) {
  // A negative start counts as 0 for the samples as it does for the end, so
  // no transition lands after the capture's end.
  Bytes b;
  fixture::transition_store3(b, {fixture::channel(false, {{10, true}}, 300)}, 2, 1e-6, -500);
  Source s(b);
  auto r = read_zvk_transition_store(s.reader, {.load_samples = true});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->end_sample, 300);
  EXPECT_EQ(seen(r->stores[0]), (Seen{false, {{10, true}}, 300}));
}

TEST(LegacyTransitions, Failures) {
  Bytes bad_version;
  bad_version.u8(5);
  Source a(bad_version);
  EXPECT_EQ(read_transition_store(a.reader, {}).error().text, "transition store: unsupported version 5");
  Bytes bad_chunk;
  // Default options load nothing, yet a chunk's version byte is still checked before its bytes are
  // skipped.
  bad_chunk.u8(4).u64(1).u8(2).u64(1).u8(2);
  Source b(bad_chunk);
  EXPECT_EQ(read_transition_store(b.reader, {}).error().text, "chunk: unsupported version 2");
  // A channel count far beyond what the file holds fails at the end of the
  // file without building a store per announced channel.
  Bytes lying;
  // Only one of the 100000000 channels is there, with no chunks and end 0; reading the second
  // one's version byte fails.
  lying.u8(4).u64(100000000).u8(2).u64(0).u64(0);
  Source c(lying);
  EXPECT_EQ(read_transition_store(c.reader, {.load_samples = true}).error().kind, LegacyErrorKind::end_of_file);
}

TEST(LegacyTransitions, StoresPastTheLimitAreNotBuilt) {
  const std::vector<Channel> chs(3, fixture::channel(false, {{10, true}}, 50));
  Bytes b;
  fixture::transition_store4(b, chs);
  Source s(b);
  // The third channel is parsed but gets no store, so the read still succeeds with two.
  auto r = read_transition_store(s.reader, {.load_samples = true, .max_stores = 2});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stores.size(), 2u);
  EXPECT_EQ(r->end_sample, 50);
}

}  // namespace
}  // namespace quarvel::legacy
