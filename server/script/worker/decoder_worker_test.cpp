/*
 * Runs decoder_worker on its own thread against a World that plays the workspace, and checks what
 * comes back. The test thread puts a capture into the World; the worker fetches it, and hands back
 * log lines and progress reports, through callbacks that take the World's lock. Decoded items and
 * control flags are shared directly, so a test keeps its own handles before it moves the setup
 * into the thread. Since the two sides run freely, tests poll with a time limit. The World is
 * declared before the thread, whose destructor requests a stop and joins, so the callbacks stay
 * valid. RunLogBudget is tested alone, with made-up times.
 */
#include "script/worker/decoder_worker.h"

#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/decoder/decoder_test_util.h"
#include "script/worker/run_log_budget.h"

namespace quarvel::script {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using namespace quarvel::script::test_support;

// A workspace stand-in: a capture that tests change, and what the worker
// reported and logged.
struct World {
  std::mutex lock;
  std::optional<DecodeSnapshot> snap;
  std::vector<std::string> log;
  std::vector<std::string> unlisted;  // past the run's server-log budget
  std::vector<DecodeProgressReport> reports;

  // Replaces the whole capture. The snapshot is built before the lock is taken, so a worker asking
  // for the capture waits just for the move.
  void set(std::vector<TrsStoreRef> stores, uint64_t gen, bool acquiring) {
    DecodeSnapshot s;
    s.snapshots = snapshot_all(stores);
    for (const auto& st : stores) s.data_version += st->version();
    // With the UART tests' baud of 1000000 this gives 16000000 / 1000000 = 16 samples a bit, the
    // 16 they pass to uart_edges. Change one and the others must follow.
    s.sample_rate = 16'000'000;
    s.data_gen = gen;
    s.acquiring = acquiring;
    std::lock_guard g(lock);
    snap = std::move(s);
  }
  size_t done_reports() {
    std::lock_guard g(lock);
    size_t n = 0;
    for (const auto& r : reports) n += r.done;
    return n;
  }
  // Returns a copy, so callers may inspect the lines without the lock while the worker goes on
  // logging.
  std::vector<std::string> lines() {
    std::lock_guard g(lock);
    return log;
  }
};

// The callbacks hold w by reference and run on the worker's thread, so w must outlive that thread
// and each callback must lock. An empty gui leaves the script without settings.
DecoderWorkerSetup setup(World& w, std::string source, std::vector<GuiItem> gui = {}) {
  DecoderWorkerSetup s;
  s.log = [&w](const std::vector<std::string>& lines) {
    std::lock_guard g(w.lock);
    w.log.insert(w.log.end(), lines.begin(), lines.end());
  };
  s.log_unlisted = [&w](const std::vector<std::string>& lines) {
    std::lock_guard g(w.lock);
    w.unlisted.insert(w.unlisted.end(), lines.begin(), lines.end());
  };
  s.capture = [&w]() -> std::optional<DecodeSnapshot> {
    std::lock_guard g(w.lock);
    return w.snap;
  };
  s.report = [&w](const DecodeProgressReport& r) {
    std::lock_guard g(w.lock);
    w.reports.push_back(r);
  };
  s.context.device_name = "Demo";
  s.context.channel_count = 1;
  s.source = std::move(source);
  s.gui = std::move(gui);
  s.scripts_dir = QUARVEL_TEST_SCRIPTS_DIR;
  s.output = std::make_shared<DecoderOutput>();
  return s;
}

// Polls f on the calling thread every 10 ms. The last call after the deadline counts a condition
// that came true during the final sleep. f has to do its own locking, and the caller must not hold
// the World's lock.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 3s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

TEST(DecoderWorker, DecodesAFinishedCaptureAndReportsDoneOnce) {
  World w;
  uint64_t end = 0;
  auto edges = uart_edges({0x10, 0x20, 0x30}, 16, 50, 1, &end);
  w.set({store_of(edges, end)}, 1, false);
  auto s = setup(w, fixture("uart.js"),
                 {gui_value("ch", GuiItemType::ch_selector, "0"), gui_value("baud", GuiItemType::baud_selector, "1000000")});
  // Handles taken before the move below: the output is a shared pointer, and the flags are reached
  // through pointers, so these copies see what the worker writes.
  auto out = s.output;
  auto flags = s.flags;
  // The setup moves into the closure, and mutable lets the closure move it on into the worker.
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  ASSERT_TRUE(eventually([&] { return w.done_reports() == 1; }));
  EXPECT_EQ(out->item_count(), 3u);
  EXPECT_EQ(flags.progress->load(), 100);
  std::this_thread::sleep_for(450ms);  // idle passes report nothing more
  EXPECT_EQ(w.done_reports(), 1u);
  {
    // The lock has a block of its own because w.set() below takes the same mutex, which is not
    // recursive.
    std::lock_guard g(w.lock);
    EXPECT_TRUE(w.reports.front().force);  // the reset report goes out at once
  }
  // A new capture: cleared and decoded again.
  edges = uart_edges({0x40}, 16, 50, 1, &end);
  // The generation goes from 1 to 2. The output must then hold 1 item, not 3 + 1 = 4, which shows
  // that the old items were cleared.
  w.set({store_of(edges, end)}, 2, false);
  ASSERT_TRUE(eventually([&] { return w.done_reports() == 2; }));
  EXPECT_EQ(out->item_count(), 1u);
}

TEST(DecoderWorker, FailuresAreLoggedOnceAndNotRetried) {
  World w;
  w.set({store_of({{0, false}}, 100)}, 1, false);
  auto s = setup(w, "function on_decode_signals() { throw new Error('bad'); }");
  auto flags = s.flags;
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  ASSERT_TRUE(eventually([&] { return !w.lines().empty(); }));
  // Time for a wrong retry to show itself: the script throws on each call, so a second attempt
  // would log a second line.
  std::this_thread::sleep_for(500ms);
  auto lines = w.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[error] run failed: bad\n"));
  // A relaunch tries again.
  flags.relaunch->store(true);
  ASSERT_TRUE(eventually([&] { return w.lines().size() == 2; }));

  // A script that does not parse fails before any step, hence "init failed" and not "run failed".
  // It gets its own World, as the first worker is still running on w.
  World w2;
  w2.set({store_of({{0, false}}, 100)}, 1, false);
  std::jthread t2([s = setup(w2, "syntax error here")](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  ASSERT_TRUE(eventually([&] { return !w2.lines().empty(); }));
  EXPECT_THAT(w2.lines()[0], ::testing::StartsWith("[error] init failed: "));
}

TEST(DecoderWorker, ARunsServerLogLinesAreBoundedAndWhatWasLeftOutIsTold) {
  World w;
  w.set({store_of({{0, false}}, 100)}, 1, false);
  constexpr int kLines = 20000;
  // The loop count must equal kLines. The resume check keeps later calls of the same run from
  // logging the lines again.
  auto s = setup(w, "function on_decode_signals(resume) { if (resume) return; for (let i = 0; i < 20000; i++) Quarvel.console_info_msg('n' + i); }");
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  // Waits for the warning as well as the done report, since the counts below need the closing note
  // to be the last line in the log.
  ASSERT_TRUE(eventually([&] { return w.done_reports() == 1 && !w.lines().empty() && w.lines().back().starts_with("[warn]"); }, 30s));
  // Declared after the thread, so it is released first. Were it still held while the thread is
  // joined, a worker waiting to log would hang the test.
  std::lock_guard g(w.lock);
  // The closing note is not one of the script's lines.
  const size_t kept = w.log.size() - 1;
  EXPECT_GE(kept, static_cast<size_t>(RunLogBudget::kBurstLines));
  // A full bucket gives 1000 lines at once and then 100 a second, so 10000 would take (10000 -
  // 1000) / 100 = 90 s, far beyond the 30 s wait.
  EXPECT_LT(kept, static_cast<size_t>(kLines) / 2);
  EXPECT_EQ(w.log.front(), "[info] n0");
  // Each line lands in exactly one of the two lists: none is lost and none is sent twice.
  EXPECT_EQ(kept + w.unlisted.size(), static_cast<size_t>(kLines));
  EXPECT_EQ(w.unlisted.back(), "[info] n19999");  // the event log still gets them
  EXPECT_THAT(w.log.back(), ::testing::StartsWith(fmt::format("[warn] {} line(s) of this run were left out of the server log",
                                                              w.unlisted.size())));
}

// Times are passed in, so nothing sleeps and the counts are exact.
TEST(RunLogBudget, ARateWithABurstAndATotalOfLinesAndBytes) {
  using Clock = RunLogBudget::Clock;
  const auto t0 = Clock::time_point{} + 1000s;
  RunLogBudget b(t0);
  int taken = 0;
  for (int i = 0; i < 5000; ++i) taken += b.take(10, t0);
  EXPECT_EQ(taken, static_cast<int>(RunLogBudget::kBurstLines));  // the burst, then nothing at the same instant
  // 5 ms earn half a token, too little for a line. The refused call still banks that half, so the
  // next 5 ms complete a whole one. It is also drop number 4001, after the 4000 refused in the
  // loop.
  EXPECT_FALSE(b.take(10, t0 + 5ms));
  EXPECT_TRUE(b.take(10, t0 + 10ms));  // one line back after 1/100 s
  EXPECT_THAT(b.take_dropped_note(), ::testing::StartsWith("[warn] 4001 line(s) "));
  EXPECT_EQ(b.take_dropped_note(), "");  // told once

  // The total: however slowly they come, no more lines than the run may write.
  RunLogBudget slow(t0);
  uint64_t lines = 0;
  // One line a second spends 1 token and earns up to 100, so the rate does not refuse any and the
  // total alone stops the loop at 10000.
  for (int i = 0; i < 20000; ++i) lines += slow.take(1, t0 + std::chrono::seconds(i));
  EXPECT_EQ(lines, RunLogBudget::kMaxLines);

  // And no more bytes.
  RunLogBudget wide(t0);
  uint64_t bytes = 0;
  // 4 MiB / 4096 = 1024 lines fit, well under the line total, so the byte limit is what refuses
  // the rest of the 2000.
  for (int i = 0; i < 2000; ++i)
    if (wide.take(4096, t0 + std::chrono::seconds(i))) bytes += 4096;
  EXPECT_LE(bytes, RunLogBudget::kMaxBytes);
  EXPECT_GT(bytes, RunLogBudget::kMaxBytes - 4096);
}

TEST(DecoderWorker, RemovalInterruptsALongStepSilently) {
  World w;
  w.set({store_of({{0, false}}, 100)}, 1, false);
  auto s = setup(w, "function on_decode_signals() { for (;;) {} }");
  auto flags = s.flags;
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  // Waits until a run is under way, so that the removal has to break into the endless loop and not
  // merely prevent its start.
  ASSERT_TRUE(eventually([&] { return flags.running->load(); }));
  const auto t0 = std::chrono::steady_clock::now();
  flags.removed->store(true);
  // No stop is requested before this join, so the removed flag alone must end the thread; if it
  // did not, the join would hang.
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_TRUE(w.lines().empty());
}

TEST(DecoderWorker, GateStopEndsTheWorker) {
  World w;
  w.set({store_of({{0, false}}, 100)}, 1, false);
  std::jthread t([s = setup(w, "function on_decode_signals() { for (;;) {} }")](std::stop_token st) mutable {
    decoder_worker(std::move(s), st);
  });
  std::this_thread::sleep_for(100ms);
  const auto t0 = std::chrono::steady_clock::now();
  // Here the stop token is the only signal. The explicit join, rather than the destructor's, lets
  // the time be measured.
  t.request_stop();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

// A live capture: steps follow the data, one final step after the end,
// then one done report.
TEST(DecoderWorker, FollowsALiveCaptureToItsEnd) {
  World w;
  uint64_t end = 0;
  auto edges = uart_edges({1, 2, 3, 4}, 16, 50, 1, &end);
  auto store = TrsStore::create();
  auto wr = store->writer();
  // Starts at 1 so that edges[i - 1], the level to hold, exists even if a call pushes nothing. It
  // lives outside the lambda, so each call goes on where the last one ended.
  size_t i = 1;
  // Extends the capture to upto: pushes the edges before it, holds the last level up to it, and
  // publishes before w.set() takes the snapshot, which would otherwise miss the new data. The
  // generation stays 1, so this counts as growth and not as a new capture.
  auto grow = [&](uint64_t upto, bool acquiring) {
    for (; i < edges.size() && edges[i].first < upto; ++i) wr.push(edges[i].first, edges[i].second);
    wr.hold_until(upto, edges[i - 1].second);
    wr.publish();
    w.set({store}, 1, acquiring);
  };
  grow(300, true);
  auto s = setup(w, fixture("uart.js"),
                 {gui_value("ch", GuiItemType::ch_selector, "0"), gui_value("baud", GuiItemType::baud_selector, "1000000")});
  auto out = s.output;
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  ASSERT_TRUE(eventually([&] { return out->item_count() == 1; }));
  grow(450, true);
  ASSERT_TRUE(eventually([&] { return out->item_count() == 2; }));
  // Two items are out, but the capture is still acquiring, so no done report may have come.
  EXPECT_EQ(w.done_reports(), 0u);
  grow(end, false);
  ASSERT_TRUE(eventually([&] { return w.done_reports() == 1; }));
  EXPECT_EQ(out->item_count(), 4u);
}

TEST(DecoderWorker, StopReportsDoneAndRelaunchStartsOver) {
  World w;
  uint64_t end = 0;
  auto edges = uart_edges({7, 8}, 16, 50, 1, &end);
  w.set({store_of(edges, end)}, 1, false);
  auto s = setup(w, fixture("uart.js"),
                 {gui_value("ch", GuiItemType::ch_selector, "0"), gui_value("baud", GuiItemType::baud_selector, "1000000")});
  // Set before the thread starts, so the worker finds itself stopped at once: it reports done with
  // no items.
  s.flags.stop->store(true);
  auto flags = s.flags;
  auto out = s.output;
  std::jthread t([s = std::move(s)](std::stop_token st) mutable { decoder_worker(std::move(s), st); });
  ASSERT_TRUE(eventually([&] { return w.done_reports() == 1; }));
  EXPECT_EQ(out->item_count(), 0u);
  flags.relaunch->store(true);
  ASSERT_TRUE(eventually([&] { return out->item_count() == 2; }));
  // The relaunch must clear the stop flag itself; the test does not touch it again.
  EXPECT_FALSE(flags.stop->load());
}

}  // namespace
}  // namespace quarvel::script
