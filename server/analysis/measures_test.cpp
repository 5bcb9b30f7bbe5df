#include "analysis/measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "trs/trs_store.h"

namespace quarvel {
namespace {

// A finished store starting at `initial`, then one change per sample.
TrsSnapshot store(bool initial, std::vector<uint64_t> changes, uint64_t end) {
  auto s = TrsStore::create();
  auto w = s->writer();
  bool level = initial;
  w.hold_until(0, initial);
  for (uint64_t at : changes) {
    level = !level;
    w.push(at, level);
  }
  w.hold_until(end, level);
  w.publish();
  return s->snapshot();
}

std::map<std::string, double> all_values(const measures::Stats& s) {
  std::map<std::string, double> out;
  for (auto k : measures::kind_names()) out[std::string(k)] = measures::value(s, k);
  return out;
}

void expect_values(const std::map<std::string, double>& got, const std::map<std::string, double>& want) {
  for (const auto& [k, v] : want) EXPECT_NEAR(got.at(k), v, std::abs(v) * 1e-12 + 1e-15) << k;
}

TEST(MeasureKernel, SquareWaveOfTheExamples) {
  // Rising at 100, 200, 300, falling at 150, 250, at 1 MHz over [0, 400].
  const auto snap = store(false, {100, 150, 200, 250, 300}, 1000);
  const double T = 1e-6;
  auto s = measures::scan(snap, 400, 0, T, {});
  ASSERT_TRUE(s);
  expect_values(all_values(*s), {{"time_total", 0.0004},  {"time_high", 0.0002},     {"time_low", 0.0002},
                                 {"freq_avg", 10000},     {"freq_min", 10000},       {"freq_max", 10000},
                                 {"duty_avg", 0.5},       {"duty_min", 0.5},         {"duty_max", 0.5},
                                 {"edges", 5},            {"rising_edges", 3},       {"falling_edges", 2},
                                 {"high_longest", 5e-5},  {"high_shortest", 5e-5},   {"high_avg", 5e-5},
                                 {"low_longest", 5e-5},   {"low_shortest", 5e-5},    {"low_avg", 5e-5}});
}

TEST(MeasureKernel, WindowsAndEdgeCases) {
  // Opening on a falling edge: one period of 100 samples, 70 of them high.
  {
    const auto snap = store(true, {100, 130, 200}, 1000);
    auto s = measures::scan(snap, 50, 250, 1e-6, {});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->periods, 1u);
    EXPECT_DOUBLE_EQ(measures::value(*s, "duty_min"), 0.7);
    EXPECT_DOUBLE_EQ(measures::value(*s, "freq_avg"), 10000);
    // Before the first edge (falling) counts high; after the last (falling) low.
    EXPECT_EQ(s->high_total, 50 + 70);
    EXPECT_EQ(s->low_total, 30 + 50);
  }
  // No edge in the window: only its length.
  {
    const auto snap = store(false, {100, 900}, 1000);
    auto s = measures::scan(snap, 200, 300, 1e-3, {});
    ASSERT_TRUE(s);
    auto v = all_values(*s);
    EXPECT_DOUBLE_EQ(v["time_total"], 0.1);
    for (const char* k : {"edges", "time_high", "time_low", "duty_avg", "freq_max", "high_longest"})
      EXPECT_EQ(v[k], 0.0) << k;
  }
  // An entry exactly at either end of the window is used; the initial
  // level at sample 0 is no edge.
  {
    const auto snap = store(true, {10, 20}, 100);
    auto s = measures::scan(snap, 0, 20, 1.0, {});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rising + s->falling, 2u);
  }
  // A sample rate of 0: times and frequencies 0, counts and ratios as usual.
  {
    const auto snap = store(false, {100, 150, 200, 250, 300}, 1000);
    auto s = measures::scan(snap, 0, 400, 1.0 / 0.0, {});
    ASSERT_TRUE(s);
    auto v = all_values(*s);
    EXPECT_EQ(v["time_total"], 0.0);
    EXPECT_EQ(v["freq_avg"], 0.0);
    EXPECT_EQ(v["edges"], 5.0);
    EXPECT_DOUBLE_EQ(v["duty_avg"], 0.5);
  }
  EXPECT_EQ(measures::value(measures::empty_stats(5, 1, 0.5), "time_total"), 2.0);
  EXPECT_EQ(measures::value(measures::empty_stats(5, 1, 0.5), "nonsense"), 0.0);
}

TEST(MeasureKernel, ParseKindsKeepsKnownNamesInOrder) {
  const std::vector<std::string> in{"freq_avg", "bogus", "edges", "EDGES"};
  EXPECT_EQ(measures::parse_kinds(in), (std::vector<std::string>{"freq_avg", "edges"}));
}

// Many chunks: the counting shortcuts over whole chunks give what the full
// decode gives, for every kind and for windows cutting chunks anywhere.
TEST(MeasureKernel, ChunkShortcutsAgreeWithTheFullScan) {
  // Gaps up to 37 samples (some entries of three bytes) and up to 8.
  for (uint64_t spread : {37, 8}) {
  std::vector<uint64_t> changes;
  uint64_t at = 0;
  for (uint64_t i = 0; i < 20000; ++i) changes.push_back(at += 1 + (i * 7919) % spread);
  const auto snap = store(spread == 8, changes, at + 10);
  ASSERT_GT(snap.chunk_count(), 20u);
  for (auto [a, b] : std::vector<std::pair<int64_t, int64_t>>{{0, int64_t(at + 10)}, {333, 201111}, {5000, 5001}}) {
    auto full = measures::scan(snap, a, b, 1e-6, {});
    ASSERT_TRUE(full);
    for (auto kind : measures::kind_names()) {
      const std::vector<std::string> kinds{std::string(kind)};
      auto part = measures::scan(snap, a, b, 1e-6, {}, measures::needs_of(kinds));
      ASSERT_TRUE(part);
      EXPECT_DOUBLE_EQ(measures::value(*part, kind), measures::value(*full, kind)) << kind << " " << a << ".." << b;
    }
  }
  }
}

TEST(MeasureKernel, GivesUpWhenToldToAtACheck) {
  std::vector<uint64_t> changes;
  for (uint64_t i = 1; i <= 200000; ++i) changes.push_back(i * 3);
  const auto snap = store(false, changes, 700000);
  int checks = 0;
  auto s = measures::scan(snap, 0, 700000, 1e-6, [&] { return ++checks < 2; });
  EXPECT_FALSE(s);
  EXPECT_EQ(checks, 2);
  checks = 0;
  EXPECT_TRUE(measures::scan(snap, 0, 700000, 1e-6, [&] { return ++checks > 0; }));
  EXPECT_EQ(checks, 3);  // once per 65,536 entries read
}

}  // namespace
}  // namespace quarvel
