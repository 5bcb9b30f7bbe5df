/*
 * Drives the workspace's background work (pattern previews, builder runs, measure computations,
 * decoder progress) against fake engines and scanners put into a test environment. A test
 * typically builds a workspace, subscribes to its events, starts work, and polls until the worker
 * thread has changed the shared state. Fakes hold a run on a flag or condition variable, so a
 * second request, a stop or a new capture can arrive while the first is known to be unfinished.
 * Results are read back from workspace state and from the JSON messages, so subscribing has to
 * come before the action under test.
 */
#include "analysis/edge_store.h"
#include "instances/builder_worker.h"
#include "instances/decode_progress.h"
#include "instances/pattern_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/failure_recorder.h"
#include "instances/builder_attach.h"
#include "trs/trs_iter.h"
#include "workspace/measure_scan.h"
#include "workspace/test_doubles.h"
#include "workspace/test_parts.h"
#include "workspace/workspace_facts.h"

// Measures make run summaries on oneTBB's scheduler, which synchronises in
// ways ThreadSanitizer cannot see (its library is not instrumented); its
// inlined partitioner reports races that are not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:oneapi/tbb/\nrace:libtbb.so\n"; }

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using testing_doubles::FakeBuilderEngine;

// The 50 passed last is the sample count the preview test expects in its run request. With no
// environment given the workspace gets a null one, which suits tests that start no engine.
WorkspaceRef make_ws(EnvironmentRef env = nullptr) {
  const DemoModel* m = DemoModel::from_id("curlew-4");
  return Workspace::create(std::move(env), 1, DemoDevice{m}, 1000, 50);
}

// Takes what is queued now without waiting and stops at the first result that is not a message.
// Draining also clears the queue, so a later drain shows just what was sent in between.
std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

// Polls from the test thread, since workers give no handle to wait on. The predicate may run many
// times, so it has to be repeatable; 20000 sleeps of 1 ms mean a failing wait takes at least 20
// seconds.
template <class P>
bool eventually(P p) {
  for (int i = 0; i < 20000; ++i) {
    if (p()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Forwards a run to fn on whichever thread the preview uses. fn must be set before a preview
// starts, as calling an empty std::function throws. Nothing locks it, so tests replace it once the
// running preview has ended.
class FakePatternEngine : public script::PatternEngine {
 public:
  std::function<Result<script::PatternOutput, script::PatternError>(const script::PatternGeneratorRun&)> fn;
  Result<script::PatternOutput, script::PatternError> run_pattern(const script::PatternGeneratorRun& r) override { return fn(r); }
};

// Covers both routes into a store: transitions out of order, which need sorting, and transitions
// already in order.
TEST(Workers, StoreFromTransitionsIsNormalised) {
  using Entries = std::vector<std::pair<uint64_t, bool>>;
  // Lists a store's entries as (sample, level) pairs, including the level at sample 0 that
  // precedes the first edge.
  const auto entries = [](const TrsStoreRef& s) {
    TrsIter it(s->snapshot());
    Entries got;
    while (auto t = it.next()) got.emplace_back(t->sample, t->level);
    return got;
  };
  // Sorted, the input is 10, 20, 20, 30, 99. The second 20 repeats the level and drops, 99 lies
  // past the end of 50 and drops, and a low level is put at 0 because the first edge rises at 10.
  auto s = store_from_transitions({{30, true}, {10, true}, {20, false}, {20, false}, {99, true}}, 50);
  EXPECT_EQ(entries(s), (Entries{{0, false}, {10, true}, {20, false}, {30, true}}));
  EXPECT_EQ(s->snapshot().end_sample, 50);
  // A negative end gives an empty store ending at 0, not a negative length.
  EXPECT_EQ(store_from_transitions({}, -4)->snapshot().end_sample, 0);
  // In order already (as builders hand them over): negatives clamp to 0, repeats drop.
  EXPECT_EQ(entries(store_from_transitions({{-3, true}, {4, true}, {6, false}, {6, false}, {8, true}}, 9)),
            (Entries{{0, true}, {6, false}, {8, true}}));
  // A level given at sample 0 is the row's first level, not an edge.
  EXPECT_EQ(entries(store_from_transitions({{0, true}}, 9)), (Entries{{0, true}}));
  // With two levels at sample 0 the later one wins, so the row starts low and the rise at 3
  // remains an edge.
  EXPECT_EQ(entries(store_from_transitions({{0, true}, {0, false}, {3, true}}, 9)), (Entries{{0, false}, {3, true}}));
}

TEST(Workers, PatternPreviewCutToTheRequestAndOneAtATime) {
  auto engine = std::make_shared<FakePatternEngine>();
  // Holds the engine inside its first run, so the second request is sure to meet a preview still
  // in progress.
  std::atomic<bool> release{false};
  engine->fn = [&](const script::PatternGeneratorRun& r) -> Result<script::PatternOutput, script::PatternError> {
    while (!release) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.samples, 50);
    script::PatternOutput out;
    out.channels = {std::vector<script::Edge>{{5, true}}};
    // More than the 50 samples asked for, so the final capture state of 50 shows that the surplus
    // is cut off.
    out.generated = 80;
    // Reported by the run and expected on the attachment afterwards, which is how the workspace
    // learns it.
    out.pausable = true;
    out.logs = {"hi"};
    return out;
  };
  auto env = testing_doubles::test_environment();
  env->pattern_engine = engine;
  auto ws = make_ws(env);
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "p.js", .name = "gen"});
  // Non-default trigger count and edited channel, so that their being cleared by the preview can
  // be seen below.
  ws->config().set_trigger_count(3);
  ws->config().set_edited_channels({1});
  auto rx = ws->subscribe();
  preview_pattern(ws);
  preview_pattern(ws);  // ignored while the first runs
  // Drained without waiting: the started message has to be sent before preview_pattern returns,
  // and the second call must add nothing.
  auto first = drain(rx);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], R"({"type":"pattern_preview","status":"started","error":null,"logs":[]})");
  release = true;
  // The messages are drained after this flag falls, so the worker has to publish its result before
  // lowering it.
  ASSERT_TRUE(eventually([&] { return !ws->scripts().preview_running(); }));
  EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"done", 50}));
  EXPECT_TRUE(ws->scripts().pattern_generator()->pausable);
  auto msgs = drain(rx);
  bool done = false;
  bool overlay = false, config = false;
  // The messages are searched rather than compared by position, since the order of the capture
  // updates around the done message is not part of the test.
  for (auto& m : msgs) {
    done |= m == R"({"type":"pattern_preview","status":"done","error":null,"logs":["hi"]})";
    overlay |= m.starts_with(R"({"type":"overlay","active":false)");
    config |= m.starts_with(R"({"type":"capture_config")") && m.find(R"("trigger_count":0,"edited_channels":[])") != std::string::npos;
  }
  EXPECT_TRUE(done);
  // Shown as a finished capture of its own: no trigger, no edits, no overlay.
  EXPECT_TRUE(overlay && config);
  EXPECT_EQ(ws->config().trigger_count(), 0u);
  EXPECT_TRUE(ws->config().edited_channels().empty());
  // A preview does not count as a change to the user's file.
  EXPECT_FALSE(ws->file().dirty());

  engine->fn = [](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    return script::PatternOutput{};  // generates nothing
  };
  preview_pattern(ws);
  ASSERT_TRUE(eventually([&] { return !ws->scripts().preview_running(); }));
  // An output with nothing generated still becomes a capture one sample long, not an empty one.
  EXPECT_EQ(capture_state(*ws).second, 1);

  engine->fn = [](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    return err(script::PatternError{"bad", {"l1"}});
  };
  // Clears what the earlier previews sent, so the last message below belongs to the failing run.
  drain(rx);
  preview_pattern(ws);
  ASSERT_TRUE(eventually([&] { return !ws->scripts().preview_running(); }));
  auto err_msgs = drain(rx);
  EXPECT_EQ(err_msgs.back(), R"({"type":"pattern_preview","status":"error","error":"bad","logs":["l1"]})");
}

// Walks through three refusals. Each is answered on the calling thread with a single error
// message, so the drains need no wait.
TEST(Workers, APreviewNeedsAnEnabledGeneratorAndNoCapture) {
  auto engine = std::make_shared<FakePatternEngine>();
  // Counts engine runs; it must stay at 0, which shows the requests are refused before a script
  // starts.
  std::atomic<int> runs{0};
  engine->fn = [&](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    ++runs;
    return script::PatternOutput{};
  };
  auto env = testing_doubles::test_environment();
  env->pattern_engine = engine;
  auto ws = make_ws(env);
  auto rx = ws->subscribe();
  preview_pattern(ws);
  EXPECT_EQ(drain(rx), std::vector<std::string>{
                           R"({"type":"pattern_preview","status":"error","error":"no pattern generator attached","logs":[]})"});
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "p.js", .name = "gen", .enabled = false});
  preview_pattern(ws);
  EXPECT_EQ(drain(rx), std::vector<std::string>{
                           R"({"type":"pattern_preview","status":"error","error":"the pattern generator is disabled","logs":[]})"});
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "p.js", .name = "gen"});
  auto status = std::make_shared<CaptureStatus>();
  // A session whose status is sampling is what makes the workspace count as capturing; no real
  // device is needed.
  status->set_state(CaptureState::sampling);
  ws->set_session(CaptureSession::create({store_from_transitions({}, 7)}, status, std::stop_source{}));
  ASSERT_TRUE(ws->capture().is_capturing());
  preview_pattern(ws);
  EXPECT_EQ(drain(rx), std::vector<std::string>{
                           "{\"type\":\"pattern_preview\",\"status\":\"error\",\"error\":\"a capture is running \u2014 stop it "
                           "before previewing\",\"logs\":[]}"});
  EXPECT_EQ(runs.load(), 0);
  EXPECT_FALSE(ws->scripts().preview_running());
}

// A capture that produced data while the preview ran is newer than the
// preview: it stays, and the preview ends with an error.
TEST(Workers, APreviewNeverOverwritesACaptureStartedMeanwhile) {
  auto engine = std::make_shared<FakePatternEngine>();
  // Keeps the preview unfinished until the newer session and data counter are in place; letting it
  // go earlier would test a plain preview.
  std::atomic<bool> release{false};
  engine->fn = [&](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    while (!release) std::this_thread::sleep_for(1ms);
    script::PatternOutput out;
    out.channels = {std::vector<script::Edge>{{5, true}}};
    out.generated = 50;
    return out;
  };
  auto env = testing_doubles::test_environment();
  env->pattern_engine = engine;
  auto ws = make_ws(env);
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "p.js", .name = "gen"});
  auto rx = ws->subscribe();
  preview_pattern(ws);
  // What a capture's commit does: its session replaces the slot, the data counter moves on.
  auto status = std::make_shared<CaptureStatus>();
  // The preview would end at 50, so a capture state of 7 afterwards proves which data survived.
  status->last_sample = 7;
  status->set_state(CaptureState::done);
  ws->set_session(CaptureSession::create({store_from_transitions({}, 7)}, status, std::stop_source{}));
  ws->capture().set_data_gen(ws->capture().data_gen() + 1);
  // Read after the capture's own step, so the later comparison shows that the rejected preview did
  // not advance the counter as well.
  const uint64_t gen = ws->capture().data_gen();
  release = true;
  ASSERT_TRUE(eventually([&] { return !ws->scripts().preview_running(); }));
  EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"done", 7}));
  EXPECT_EQ(ws->capture().data_gen(), gen);
  const auto msgs = drain(rx);
  EXPECT_EQ(msgs.back(),
            R"({"type":"pattern_preview","status":"error","error":"a capture started while the preview ran; the preview was not shown","logs":[]})");
}

// An exception on the preview thread ends that preview only: it is reported,
// the flag is lowered and the next request starts a new preview.
TEST(Workers, AFailureOnThePreviewThreadEndsThatPreviewOnly) {
  // Declared first, so it is recording before the preview can throw and is destroyed after the
  // workspace.
  testing_doubles::FailureRecorder rec;
  auto engine = std::make_shared<FakePatternEngine>();
  engine->fn = [](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    throw std::bad_alloc();
  };
  auto env = testing_doubles::test_environment();
  env->pattern_engine = engine;
  auto ws = make_ws(env);
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "p.js", .name = "gen"});
  preview_pattern(ws);
  ASSERT_TRUE(eventually([&] { return !rec.seen().empty(); }));
  // The second text is what() of the exception, which the common standard libraries give as the
  // type's name.
  EXPECT_EQ(rec.seen(), (std::vector<std::pair<std::string, std::string>>{{"pattern preview", "std::bad_alloc"}}));
  // Checked without polling: the flag has to be down by the time the failure is recorded.
  EXPECT_FALSE(ws->scripts().preview_running());

  engine->fn = [](const script::PatternGeneratorRun&) -> Result<script::PatternOutput, script::PatternError> {
    return script::PatternOutput{};
  };
  auto rx = ws->subscribe();
  preview_pattern(ws);
  ASSERT_TRUE(eventually([&] { return !ws->scripts().preview_running(); }));
  const auto msgs = drain(rx);
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), R"({"type":"pattern_preview","status":"done","error":null,"logs":[]})"),
            msgs.end());
}

// Calls builder_worker directly on the test thread, so state, log and events can be checked as
// soon as it returns. One job is reused, with its file name choosing the outcome.
TEST(Workers, BuilderOutcomes) {
  auto env = testing_doubles::test_environment();
  auto ws = make_ws(env);
  // The worker reports into the entry whose id matches the job's builder_id, so that entry has to
  // exist first.
  testing_parts::edit(ws->generation(), [](GenerationState& g) { g.builders.push_back(BuilderInstance{.id = 1, .name = "b1"}); });
  // No extent yet: no script runs.
  BuilderJob job;
  job.name = "b1";
  job.builder_id = 1;
  std::stop_source stop;
  job.stop = stop.get_token();
  job.ws = ws;
  builder_worker(job);
  testing_parts::peek(ws->generation(), [](GenerationState& g) {
    EXPECT_EQ(g.builders[0].state, BuilderStatus::error);
    EXPECT_EQ(g.builders[0].error, "the generation rows have no extent yet: set the generator's memory first");
  });

  // Picks its output by file name: nothing for none.js, rows 1 and 5 for two.js, and a stop raised
  // in the middle of the run for abort.js.
  auto engine = std::make_shared<FakeBuilderEngine>([&](const script::BuilderRun& r) -> Result<script::BuilderOutput, std::string> {
    EXPECT_TRUE(r.signal_builder);
    script::BuilderOutput out;
    if (r.file_name == "two.js") {
      out.channels.resize(6);
      out.channels[1] = std::vector<script::Edge>{{3, true}};
      out.channels[5] = std::vector<script::Edge>{{3, true}};  // past the 4 generator rows
    }
    // Raised after the run has begun, so the worker receives a successful output for a job that
    // has already been stopped.
    if (r.file_name == "abort.js") stop.request_stop();
    return out;
  });
  env->builder_engine = engine;
  job.generator_samples = 10;
  job.file_name = "none.js";
  builder_worker(job);
  EXPECT_NE(ws->event_log().lines().back().find("builder b1: 0 channel(s) built over 10 samples"), std::string::npos);

  job.file_name = "two.js";
  // Kept to show that the run puts a different store in the row.
  auto before = ws->generation().channel(1);
  builder_worker(job);
  EXPECT_NE(ws->event_log().lines().back().find("builder b1: 2 channel(s) built over 10 samples"), std::string::npos);
  EXPECT_NE(*ws->generation().channel(1), *before);
  // Row 5 counts as built and stays in the builder's channel list, yet the rows are not extended
  // beyond 4. The state is set back to building so that the stopped run below can be seen to leave
  // it alone.
  testing_parts::edit(ws->generation(), [](GenerationState& g) {
    EXPECT_EQ(g.builders[0].state, BuilderStatus::built);
    EXPECT_EQ(g.builders[0].channels, (std::vector<uint16_t>{1, 5}));
    EXPECT_EQ(g.channels.size(), 4u);
    g.builders[0].state = BuilderStatus::building;
  });

  // Subscribed after the successful runs, so an empty queue means the stopped run sent nothing.
  auto rx = ws->subscribe();
  job.file_name = "abort.js";
  builder_worker(job);
  EXPECT_TRUE(drain(rx).empty());
  testing_parts::peek(ws->generation(), [](GenerationState& g) { EXPECT_EQ(g.builders[0].state, BuilderStatus::building); });
}

// Builder runs that wait until they are stopped or let go, noting each
// start and each stop; a run's output fills the row named by its script text.
class WaitingBuilderEngine : public script::BuilderEngine {
 public:
  Result<script::BuilderOutput, std::string> run_builder(const script::BuilderRun& run) override {
    // Before the lock: a stop raised already runs the callback at once.
    std::stop_callback wake(run.stop, [this] {
      // The lock closes the gap between the waiter testing its condition and going to sleep; a
      // notify in that gap would be lost and the run would hang.
      std::lock_guard g(m_);
      cv_.notify_all();
    });
    // Being declared after the callback, this lock is released before the callback is destroyed.
    // That destructor waits for a callback running on another thread, which may itself be waiting
    // for this mutex.
    std::unique_lock l(m_);
    started_.push_back(run.file_name);
    // Released names are remembered, so a release that comes before the run starts is not lost,
    // and later runs of the same file pass straight through.
    cv_.wait(l, [&] { return run.stop.stop_requested() || std::count(released_.begin(), released_.end(), run.file_name); });
    // A stop counts even if the file was released too. The run still returns a full output,
    // leaving it to the caller to discard it.
    if (run.stop.stop_requested()) stopped_.push_back(run.file_name);
    script::BuilderOutput out;
    out.channels.resize(4);
    // The script text must be a number from 0 to 3: "2" gives row 2 a rising edge at sample 2.
    out.channels[static_cast<size_t>(std::stoi(run.source))] = std::vector<script::Edge>{{2, true}};
    return out;
  }
  void release(const std::string& file) {
    std::lock_guard g(m_);
    released_.push_back(file);
    cv_.notify_all();
  }
  // Returns a count rather than a flag, so a rebuilt builder shows up as 2 starts of the same
  // file.
  size_t started(const std::string& file) {
    std::lock_guard g(m_);
    return std::count(started_.begin(), started_.end(), file);
  }
  size_t stopped(const std::string& file) {
    std::lock_guard g(m_);
    return std::count(stopped_.begin(), stopped_.end(), file);
  }

 private:
  // Guards the three lists below, which builder threads and the test thread share.
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> started_, stopped_, released_;
};

// An unknown id reads as error, so waiting for a removed builder to become built times out instead
// of failing on a lookup.
BuilderStatus status_of(Workspace& ws, uint32_t id) {
  return testing_parts::peek(ws.generation(), [id](GenerationState& g) {
    for (const auto& b : g.builders)
      if (b.id == id) return b.state;
    return BuilderStatus::error;
  });
}

TEST(Workers, EachBuilderRunHasItsOwnStop) {
  auto engine = std::make_shared<WaitingBuilderEngine>();
  auto env = testing_doubles::test_environment();
  env->builder_engine = engine;
  auto ws = make_ws(env);
  // The extent has to be set before builders are added, since a builder without one ends in error
  // and runs no script.
  ws->set_generation_layout(10, 1000);
  const uint32_t a = add_builder_instance(ws, "a.js", "A", {}, "0");
  const uint32_t b = add_builder_instance(ws, "b.js", "B", {}, "1");
  // Both runs must be waiting in the engine before one is removed; otherwise the stop could arrive
  // before there was a run to note it.
  ASSERT_TRUE(eventually([&] { return engine->started("a.js") == 1 && engine->started("b.js") == 1; }));

  // Removing one builder stops its run only.
  remove_builder(*ws, a);
  ASSERT_TRUE(eventually([&] { return engine->stopped("a.js") == 1; }));
  EXPECT_EQ(engine->stopped("b.js"), 0u);

  // Rebuilding stops the run it replaces; the stopped run's row never appears.
  const auto row1 = *ws->generation().channel(1);
  // Read before the rebuild; an unchanged counter afterwards shows that the stopped run did not
  // alter the generation.
  const uint64_t gen = testing_parts::peek(ws->generation(), [](GenerationState& g) { return g.counter; });
  ASSERT_TRUE(rebuild_builder(ws, b));
  ASSERT_TRUE(eventually([&] { return engine->stopped("b.js") == 1 && engine->started("b.js") == 2; }));
  EXPECT_EQ(*ws->generation().channel(1), row1);
  EXPECT_EQ(testing_parts::peek(ws->generation(), [](GenerationState& g) { return g.counter; }), gen);
  EXPECT_EQ(status_of(*ws, b), BuilderStatus::building);

  // Updating takes the new script and stops the old run; the new run's row shows.
  ASSERT_TRUE(update_builder_instance(ws, b, "c.js", "C", {}, "2"));
  // The second stop of b.js is the rebuilt run; the first was the run that the rebuild replaced.
  ASSERT_TRUE(eventually([&] { return engine->stopped("b.js") == 2 && engine->started("c.js") == 1; }));
  // An id that matches no builder is refused, and the builder count of 1 checked below shows that
  // none is added for it.
  EXPECT_FALSE(update_builder_instance(ws, 99, "x.js", "X", {}, "0"));
  engine->release("c.js");
  ASSERT_TRUE(eventually([&] { return status_of(*ws, b) == BuilderStatus::built; }));
  EXPECT_NE(*ws->generation().channel(2), row1);
  EXPECT_EQ(*ws->generation().channel(1), row1);
  // ASSERT_EQ returns from this lambda alone; it protects the indexing after it but does not end
  // the test.
  testing_parts::peek(ws->generation(), [&](GenerationState& g) {
    ASSERT_EQ(g.builders.size(), 1u);
    EXPECT_EQ(g.builders[0].name, "C");
    EXPECT_EQ(g.builders[0].file_name, "c.js");
    EXPECT_EQ(g.builders[0].channels, (std::vector<uint16_t>{2}));
  });

  // Closing the workspace stops whatever still runs.
  ASSERT_TRUE(update_builder_instance(ws, b, "d.js", "D", {}, "3"));
  ASSERT_TRUE(eventually([&] { return engine->started("d.js") == 1; }));
  ws->close();
  // Succeeds once the outstanding work has left the gate, so the stop count can be read next
  // without polling.
  EXPECT_TRUE(ws->gate().close(30s));
  EXPECT_EQ(engine->stopped("d.js"), 1u);
}

TEST(Workers, GenerationLayoutChangesRunNoBuilder) {
  auto engine = std::make_shared<WaitingBuilderEngine>();
  auto env = testing_doubles::test_environment();
  env->builder_engine = engine;
  auto ws = make_ws(env);
  auto rx = ws->subscribe();
  // The negative extent is clamped to 0 and still announced once.
  ws->set_generation_layout(-5, 1000);
  EXPECT_EQ(ws->generation().layout(), (std::pair<int64_t, uint64_t>{0, 1000}));
  const auto sent = drain(rx);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& m) { return m.find(R"("type":"generation")") != std::string::npos; }),
            1);
  // Equal to the layout already in force after clamping, so no message goes out.
  ws->set_generation_layout(0, 1000);
  EXPECT_TRUE(drain(rx).empty());

  ws->set_generation_layout(10, 1000);
  const uint32_t a = add_builder_instance(ws, "a.js", "A", {}, "0");
  engine->release("a.js");
  ASSERT_TRUE(eventually([&] { return status_of(*ws, a) == BuilderStatus::built; }));
  ws->set_generation_layout(20, 2000);
  EXPECT_EQ(ws->generation().layout(), (std::pair<int64_t, uint64_t>{20, 2000}));
  EXPECT_EQ(engine->started("a.js"), 1u);
  EXPECT_EQ(status_of(*ws, a), BuilderStatus::built);
  // The built row keeps the 10 samples it was made for although the layout now says 20; stretching
  // it would take a new run.
  EXPECT_EQ((*ws->generation().channel(0))->snapshot().end_sample, 10u);
}

class BlockingScanner : public MeasureScanner {
 public:
  // Gives the same number whatever kind is asked for, so a published result tells which
  // computation made it.
  struct Stats : MeasureStats {
    double v;
    explicit Stats(double v) : v(v) {}
    std::optional<double> value(std::string_view) const override { return v; }
  };
  std::atomic<bool> release{false};
  // Holds computation 1 until released; like the real scan it stops early
  // once a newer computation of the measure has begun.
  std::unique_ptr<MeasureStats> scan(const TrsSnapshot&, int64_t, int64_t, double, std::span<const std::string>, const Workspace& ws,
                                     uint32_t measure_id, uint64_t number) override {
    // Later numbers pass straight through, which lets computation 2 overtake 1.
    if (number == 1)
      while (!release) {
        // Null tells the caller that the scan was given up and there is nothing to publish.
        if (newer_began(ws, measure_id, number)) return nullptr;
        std::this_thread::sleep_for(1ms);
      }
    return std::make_unique<Stats>(static_cast<double>(number));
  }
  // Compares against the measure's current computation number, taken from a copy of the
  // annotations. A measure that has been deleted counts as superseded, so its scan ends too.
  static bool newer_began(const Workspace& ws, uint32_t id, uint64_t number) {
    for (const auto& m : ws.annotations().copy().measures)
      if (m.id == id) return m.computation > number;
    return true;
  }
  // Returns the span itself, so the test can recognise this path by its value.
  std::unique_ptr<MeasureStats> empty_stats(int64_t a, int64_t b, double) override {
    return std::make_unique<Stats>(static_cast<double>(b - a));
  }
};

TEST(Workers, OnlyTheNewestMeasureComputationPublishes) {
  auto scanner = std::make_shared<BlockingScanner>();
  auto env = testing_doubles::test_environment();
  env->measure_scanner = scanner;
  auto ws = make_ws(env);
  // One store only, for channel 0: measure 7 has data to scan, while measure 8 on channel 3 has
  // none.
  ws->set_session(CaptureSession::create({TrsStore::create()}, std::make_shared<CaptureStatus>(),
                                         std::stop_source{}));
  testing_parts::edit(ws->annotations(), [](Annotations& a) {
    a.markers = {{10, 0}, {40, 1}};
    a.measures = {Measure{.id = 7, .channel = 0, .marker_a = 0, .marker_b = 1, .kinds = {"freq_avg"}},
                  Measure{.id = 8, .channel = 3, .marker_a = 0, .marker_b = 1, .kinds = {"x"}}};
  });
  ws->compute_measure(7);  // number 1, held
  ws->compute_measure(7);  // number 2
  // Pending clears through computation 2 while release is still false, so the older one cannot be
  // what finished it.
  ASSERT_TRUE(eventually([&] { return testing_parts::peek(ws->annotations(), [](Annotations& a) { return !a.measures[0].pending; }); }));
  scanner->release = true;
  // Gives computation 1 time to publish wrongly, if it were going to; there is no event to wait
  // for when nothing should happen.
  std::this_thread::sleep_for(20ms);
  testing_parts::peek(ws->annotations(), [](Annotations& a) {
    ASSERT_EQ(a.measures[0].results.size(), 1u);
    EXPECT_EQ(a.measures[0].results[0].second, 2.0);
  });
  // A channel without a store: empty statistics over the marker span.
  ws->compute_measure(8);
  ASSERT_TRUE(eventually([&] { return testing_parts::peek(ws->annotations(), [](Annotations& a) { return !a.measures[1].pending; }); }));
  // The markers stand at 10 and 40, so the span is 40 - 10 = 30.
  testing_parts::peek(ws->annotations(), [](Annotations& a) { EXPECT_EQ(a.measures[1].results[0].second, 30.0); });
}

// Computations of one measure run one at a time; those that wait are
// replaced by the newest, so a burst of recomputations scans twice.
class CountingScanner : public MeasureScanner {
 public:
  // entered tells the test that a scan is under way; release lets scans finish.
  std::atomic<bool> entered{false}, release{false};
  std::mutex lock;
  std::vector<uint64_t> scanned;
  std::unique_ptr<MeasureStats> scan(const TrsSnapshot&, int64_t, int64_t, double, std::span<const std::string>, const Workspace&, uint32_t,
                                     uint64_t number) override {
    {
      // Held just for the append, not during the wait below, so the list stays readable while a
      // scan is blocked.
      std::lock_guard g(lock);
      scanned.push_back(number);
    }
    entered = true;
    while (!release) std::this_thread::sleep_for(1ms);
    return std::make_unique<BlockingScanner::Stats>(static_cast<double>(number));
  }
  std::unique_ptr<MeasureStats> empty_stats(int64_t, int64_t, double) override { return nullptr; }
};

TEST(Workers, ComputationsOfOneMeasureAreCoalesced) {
  auto scanner = std::make_shared<CountingScanner>();
  auto env = testing_doubles::test_environment();
  env->measure_scanner = scanner;
  auto ws = make_ws(env);
  ws->set_session(CaptureSession::create({TrsStore::create()}, std::make_shared<CaptureStatus>(),
                                         std::stop_source{}));
  testing_parts::edit(ws->annotations(), [](Annotations& a) {
    a.markers = {{10, 0}, {40, 1}};
    a.measures = {Measure{.id = 7, .channel = 0, .marker_a = 0, .marker_b = 1, .kinds = {"freq_avg"}}};
  });
  ws->compute_measure(7);
  // Computation 1 must already be scanning. If it were still waiting, the next requests could
  // replace it and the list would not start with 1.
  ASSERT_TRUE(eventually([&] { return scanner->entered.load(); }));
  for (int i = 0; i < 3; ++i) ws->compute_measure(7);  // 2 and 3 are replaced by 4 while 1 runs
  scanner->release = true;
  ASSERT_TRUE(eventually([&] { return !ws->annotations().copy().measures[0].pending; }));
  // The list is filled on worker threads, so it is read under the same lock.
  std::lock_guard lk(scanner->lock);
  EXPECT_EQ(scanner->scanned, (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(ws->annotations().copy().measures[0].results[0].second, 4.0);
}

TEST(Workers, DecoderRunCallbacks) {
  auto ws = make_ws();
  // The callbacks hold the workspace weakly, so a decoder run that outlasts it does not keep it
  // alive.
  std::weak_ptr<Workspace> weak = ws;
  auto status = std::make_shared<CaptureStatus>();
  // The base for the percentages below: an item ending at sample 100 is 50 percent.
  status->last_sample = 200;
  ws->set_session(CaptureSession::create({TrsStore::create()}, status, std::stop_source{}));
  std::stop_source stop;
  CaptureProvider provider = [&] { return capture_snapshot_provider(weak); };
  const uint64_t gen = ws->capture().data_gen();
  auto in = guarded_capture_input(stop.get_token(), provider, gen);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->snapshots.size(), 1u);
  EXPECT_TRUE(in->running);
  ws->capture().set_data_gen(gen + 1);  // a new capture replaced the data
  EXPECT_FALSE(guarded_capture_input(stop.get_token(), provider, gen));
  stop.request_stop();
  // The generation matches this time, so the stop by itself is enough to withhold the input.
  EXPECT_FALSE(guarded_capture_input(stop.get_token(), provider, gen + 1));

  auto out = std::make_shared<script::DecoderOutput>();
  for (int64_t end : {20, 60, 100}) out->insert_item({.start = end - 10, .end = end});
  // The furthest item ends at 100 of 200, which beats the floor of 10; on the next line the floor
  // of 70 beats it.
  EXPECT_EQ(progress_percent(10, *out, *ws), 50);
  EXPECT_EQ(progress_percent(70, *out, *ws), 70);
  out->insert_item({.start = 4000, .end = 5000});
  // 5000 of 200 would be 2500 percent, so the value is capped.
  EXPECT_EQ(progress_percent(0, *out, *ws), 100);
  out->insert_item({.start = int64_t{1} << 61, .end = int64_t{1} << 62});  // end x 100 overflows
  EXPECT_EQ(progress_percent(0, *out, *ws), 100);

  auto rx = ws->subscribe();
  // Captured by reference as the reporter's clock, so adding to it moves time on exactly, without
  // sleeping.
  auto now = DecodeProgressReporter::Clock::now();
  DecodeProgressReporter rep(weak, out, std::make_shared<std::atomic<uint64_t>>(9), 4, nullptr, [&] { return now; });
  rep.report(4, 0, false, false);  // the first report is never held back
  now += 99ms;
  rep.report(4, 0, false, false);  // within 100 ms: held back
  rep.report(4, 100, true, false);  // the last never is
  now += 100ms;
  rep.report(5, 0, false, false);  // 100 ms after the last one sent
  auto msgs = drain(rx);
  // Four reports, three messages: sent at 0 ms, held back at 99, sent at 99 as the last, and sent
  // at 199, which is 100 ms after that.
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[1], R"({"type":"decode_progress","instance_id":4,"progress":100,"items":4,"sub_items":9,"done":true})");
  EXPECT_NE(msgs[2].find(R"("items":5)"), std::string::npos);

  decoder_log_sink("decoder [uart]", weak, {"a"});
  EXPECT_NE(ws->event_log().lines().back().find("] decoder [uart]: a"), std::string::npos);
  EXPECT_EQ(ws->event_log().lines().size(), 1u);
  // Drops the test's own reference, so the sink below has to cope with a weak pointer that no
  // longer locks.
  ws.reset();
  // The session's own tasks may hold the workspace a moment longer.
  ASSERT_TRUE(eventually([&] { return weak.expired(); }));
  decoder_log_sink("decoder [uart]", weak, {"late"});  // the server log only
}

TEST(Workers, DecodeProgressNeverGoesBackWithinARun) {
  auto ws = make_ws();
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = 200;
  ws->set_session(CaptureSession::create({TrsStore::create()}, status, std::stop_source{}));
  auto out = std::make_shared<script::DecoderOutput>();
  out->insert_item({.start = 90, .end = 100});
  auto rx = ws->subscribe();
  DecodeProgressReporter rep(ws, out, std::make_shared<std::atomic<uint64_t>>(0), 1);
  // Expects exactly one message since the previous call, then reads the number after the key,
  // which is 11 characters long; stoi stops at the comma.
  auto progress = [&] {
    auto msgs = drain(rx);
    EXPECT_EQ(msgs.size(), 1u);
    const auto at = msgs.back().find("\"progress\":");
    return std::stoi(msgs.back().substr(at + 11));
  };
  rep.tick(1, 0);
  EXPECT_EQ(progress(), 50);
  // Decoded to 100 of 400 is now 25 percent, but the 50 already shown is kept.
  status->last_sample = 400;  // the capture grows past the decoded end
  rep.tick(1, 0);
  EXPECT_EQ(progress(), 50);
  rep.report(1, 0, false, true);
  EXPECT_EQ(progress(), 50);
  rep.tick(1, 60);  // a higher floor still raises it
  EXPECT_EQ(progress(), 60);
  // Forgets the highest value shown, so the new run may start lower, at the true 100 of 400 = 25
  // percent.
  rep.restart();
  rep.report(0, 0, false, true);
  EXPECT_EQ(progress(), 25);
}

TEST(Workers, DecodeProgressThreadReportsWhileActiveAndEnds) {
  auto ws = make_ws();
  auto rx = ws->subscribe();
  DecodeProgressJob job;
  job.ws = ws;
  job.output = std::make_shared<script::DecoderOutput>();
  job.instance_id = 2;
  job.period = 1ms;
  // The thread works on a copy of the job, yet this copy of run still controls it: active is held
  // by pointer, and copies of a stop source share one stop state.
  auto run = job.run;
  std::thread t(decode_progress_thread, job);
  // Several 1 ms periods long, so an inactive job that reported anyway would show up here.
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(drain(rx).empty());  // not active yet
  run.active->store(true);
  ASSERT_TRUE(eventually([&] { return !drain(rx).empty(); }));
  run.stop.request_stop();
  // Returns once the thread function has ended, which shows that the stop request is enough to
  // finish it.
  t.join();
}

}  // namespace
}  // namespace quarvel
