#include "device/demo.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/failure_recorder.h"
#include "trs/trs_iter.h"

namespace quarvel::demo {
namespace {

using namespace std::chrono_literals;

std::vector<Transition> all(const TrsStoreRef& s) {
  std::vector<Transition> out;
  TrsIter it(s->snapshot());
  while (auto t = it.next()) out.push_back(*t);
  return out;
}

void wait_done(const CaptureSession& s) {
  for (int i = 0; i < 20000 && s.status->state_byte() != 5; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(s.status->state_byte(), 5);
}

constexpr Pacing kFast{0ms};

TEST(Demo, SynthesisStartsLowAlternatesAndStaysBelowTheEnd) {
  const std::stop_token stop;
  auto lists = synthesize(9, 1000000, 7, stop);
  ASSERT_EQ(lists.size(), 9u);
  size_t total = 0;
  for (const auto& l : lists) {
    bool level = false;
    int64_t prev = -1;
    for (const auto& e : l) {
      EXPECT_NE(e.level, level);
      EXPECT_GT(e.sample, prev);
      EXPECT_LT(e.sample, 1000000);
      level = e.level;
      prev = e.sample;
    }
    total += l.size();
  }
  EXPECT_GT(total, 0u);
  // The seed's lowest bit does not matter.
  EXPECT_EQ(synthesize(4, 50000, 4, stop), synthesize(4, 50000, 5, stop));
  EXPECT_NE(synthesize(4, 50000, 4, stop), synthesize(4, 50000, 6, stop));
}

// Activity spreads over the whole capture however long it is: on a capture of
// 10^12 samples every channel changes in each tenth of it, up to its end.
TEST(Demo, ActivityCoversTheWholeOfLongCaptures) {
  const std::stop_token stop;
  for (const int64_t n : {int64_t{10'000'000'000}, int64_t{1'000'000'000'000}}) {
    SCOPED_TRACE(n);
    const auto lists = synthesize(4, n, 77, stop);
    for (size_t c = 0; c < lists.size(); ++c) {
      std::vector<int> per_tenth(10, 0);
      for (const auto& e : lists[c]) {
        ASSERT_LT(e.sample, n);
        ++per_tenth[static_cast<size_t>(e.sample / (n / 10))];
      }
      for (size_t k = 0; k < 10; ++k) EXPECT_GT(per_tenth[k], 0) << "channel " << c << ", tenth " << k;
    }
  }
}

// The same through a capture's stores, read at their far end.
TEST(Demo, LongCaptureStoresChangeNearTheirEnd) {
  const int64_t n = 1'000'000'000'000;
  auto s = start_capture(*DemoModel::from_id("curlew-1"), 3, n, {}, kFast);
  wait_done(s);
  for (auto& store : s.stores) {
    auto snap = store->snapshot();
    EXPECT_EQ(snap.end_sample, n);
    TrsIter it(snap);
    it.seek(n - n / 20);
    const auto last_part = it.next();
    ASSERT_TRUE(last_part);
    EXPECT_FALSE(last_part->initial);
    EXPECT_GE(last_part->sample, static_cast<uint64_t>(n - n / 20));
    EXPECT_LT(last_part->sample, static_cast<uint64_t>(n));
  }
}

TEST(Demo, SameSeedGivesIdenticalStores) {
  const auto& model = *DemoModel::from_id("heron");
  auto a = start_capture(model, 1234, 400000, {}, kFast);
  auto b = start_capture(model, 1234, 400000, {}, kFast);
  wait_done(a);
  wait_done(b);
  ASSERT_EQ(a.stores.size(), 9u);
  for (size_t c = 0; c < 9; ++c) {
    auto sa = a.stores[c]->snapshot(), sb = b.stores[c]->snapshot();
    EXPECT_EQ(sa.end_sample, 400000);
    EXPECT_EQ(sa.end_sample, sb.end_sample);
    EXPECT_EQ(sa.transitions, sb.transitions);
    EXPECT_EQ(all(a.stores[c]), all(b.stores[c]));
  }
  EXPECT_EQ(a.status->last_sample.load(), 400000u);
  EXPECT_EQ(a.status->trigger_sample.load(), -1);
}

TEST(Demo, StepCounts) {
  const auto& model = *DemoModel::from_id("curlew-1");
  // Each step publishes every store once, the end once more.
  struct Case {
    int64_t samples;
    uint64_t publishes;
  };
  for (auto [n, publishes] : {Case{1, 2}, Case{100, 101}, Case{8000, 81}, Case{8001, 82}}) {
    auto s = start_capture(model, 9, n, {}, kFast);
    wait_done(s);
    for (auto& st : s.stores) {
      EXPECT_EQ(st->version(), publishes) << n;
      EXPECT_EQ(st->snapshot().end_sample, n);
    }
  }
  auto one = start_capture(model, 3, 0, {}, kFast);  // raised to 1
  wait_done(one);
  for (auto& st : one.stores) {
    auto t = all(st);
    ASSERT_GE(t.size(), 1u);
    EXPECT_LE(t.size(), 2u);
    for (auto& x : t) EXPECT_EQ(x.sample, 0u);
  }
}

TEST(Demo, StopDuringStepsKeepsWhatWasWritten) {
  // The stop is raised right after the first step; the remaining 79 pauses
  // (about 16 s) are the margin a starved test thread has before the
  // capture would end by itself.
  auto s = start_capture(*DemoModel::from_id("egret"), 5, 800000, {}, Pacing{200ms});
  while (s.status->last_sample.load() == 0) std::this_thread::sleep_for(1ms);
  s.stop.request_stop();
  wait_done(s);
  const auto last = static_cast<int64_t>(s.status->last_sample.load());
  EXPECT_LT(last, 800000);
  EXPECT_EQ(last % 10000, 0);
  for (auto& st : s.stores) EXPECT_EQ(st->snapshot().end_sample, last);
}

TEST(Demo, StopBeforeTheStepsWritesNothing) {
  std::vector<TrsStoreRef> stores{TrsStore::create(), TrsStore::create()};
  std::vector<TrsWriter> writers;
  for (auto& s : stores) writers.push_back(s->writer());
  auto status = std::make_shared<CaptureStatus>();
  std::stop_source stop;
  SignalSource raise = [&](std::stop_token) {
    stop.request_stop();  // a stop that arrives while the source runs
    return std::vector<std::optional<ChannelEdges>>{};
  };
  run(std::move(writers), status, stop.get_token(), 1000, 1, raise, kFast);
  EXPECT_EQ(status->state_byte(), 5);
  for (auto& s : stores) {
    EXPECT_EQ(s->version(), 0u);
    EXPECT_EQ(s->snapshot().end_sample, 0);
  }
}

TEST(Demo, SourceReplacesChannelsAndIsNormalized) {
  SignalSource source = [](std::stop_token) {
    std::vector<std::optional<ChannelEdges>> out(6);
    out[1] = ChannelEdges{{300, true}, {100, true}, {200, false}, {-5, false}, {400, true}, {400, true}};
    // High from the start, the last of its levels at sample 0 counting.
    out[2] = ChannelEdges{{0, false}, {0, true}, {50, false}};
    out[3] = ChannelEdges{{-1, true}, {0, false}, {0, true}, {20, false}};
    out[5] = ChannelEdges{{10, true}};  // past the 4 channels: dropped
    return out;
  };
  const auto& model = *DemoModel::from_id("curlew-3");
  auto s = start_capture(model, 77, 1000, source, kFast);
  auto plain = start_capture(model, 77, 1000, {}, kFast);
  wait_done(s);
  wait_done(plain);
  auto t = all(s.stores[1]);
  // Sorted: -5 low (0, no change), 100 high, 200 low, 300 high, 400 high (repeat).
  ASSERT_EQ(t.size(), 4u);
  EXPECT_TRUE(t[0].initial);
  EXPECT_FALSE(t[0].level);
  EXPECT_EQ(t[1].sample, 100u);
  EXPECT_TRUE(t[1].level);
  EXPECT_EQ(t[2].sample, 200u);
  EXPECT_FALSE(t[2].level);
  EXPECT_EQ(t[3].sample, 300u);
  EXPECT_TRUE(t[3].level);
  EXPECT_EQ(all(s.stores[0]), all(plain.stores[0]));
  // A line given high at sample 0 starts high: no rise on its first sample.
  for (const auto& [store, fall] : {std::pair{s.stores[2], 50u}, std::pair{s.stores[3], 20u}}) {
    const auto high = all(store);
    ASSERT_EQ(high.size(), 2u);
    EXPECT_TRUE(high[0].initial);
    EXPECT_TRUE(high[0].level);
    EXPECT_EQ(high[1].sample, fall);
    EXPECT_FALSE(high[1].level);
  }
}

// An exception on the capture thread (an allocation that fails, a broken
// source) ends that capture as failed; the process and later captures go on.
TEST(Demo, AFailureOnTheCaptureThreadEndsTheCaptureAsFailed) {
  testing_doubles::FailureRecorder rec;
  const auto& model = *DemoModel::from_id("heron");
  SignalSource broken = [](std::stop_token) -> std::vector<std::optional<ChannelEdges>> {
    throw std::bad_alloc();
  };
  auto s = start_capture(model, 1, 1000, broken, kFast);
  for (int i = 0; i < 20000 && s.status->state_byte() != 6; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(s.status->state_byte(), 6);
  EXPECT_EQ(s.status->error(), "the demo capture failed: std::bad_alloc");
  EXPECT_EQ(rec.seen(), (std::vector<std::pair<std::string, std::string>>{{"demo capture", "std::bad_alloc"}}));
  auto next = start_capture(model, 1, 1000, {}, kFast);
  wait_done(next);
}

}  // namespace
}  // namespace quarvel::demo
