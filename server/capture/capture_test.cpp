/*
 * Drives captures on demo devices and on driver doubles, and checks the broadcast messages, the
 * capture phase and the settings that reach the drivers. A Collector subscribes first, then the
 * capture is begun either through capture::start, which works in the background and is followed by
 * waiting, or through the fixture's run, which calls the worker directly and returns its result.
 * Sessions of the driver doubles are ended by finish_all; after that wait_idle lets the status
 * loop finish before the workspace is examined or dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>

#include <boost/asio/executor_work_guard.hpp>
#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "capture/capture.h"
#include "capture/capture_worker.h"
#include "core/failure_recorder.h"
#include "query/query.h"
#include "runtime/runtime_handle.h"
#include "workspace/test_doubles.h"
#include "workspace/test_parts.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using testing_doubles::FakeDrivers;
using testing_doubles::FakeModelTable;
using testing_doubles::FailureRecorder;
using Failures = std::vector<std::pair<std::string, std::string>>;

// Takes the first "type" value in the text, so {"type":"state","state":"idle"} gives state. A
// message without one gives an empty string, which then shows up in the compared list.
std::string type_of(const std::string& m) {
  std::smatch s;
  return std::regex_search(m, s, std::regex(R"re("type":"(\w+)")re")) ? s[1].str() : "";
}

// Every message a workspace broadcasts, as it arrives.
class Collector {
 public:
  // The subscription begins here, so a collector is made before the call whose messages a test
  // wants to see.
  explicit Collector(Workspace& ws) : rx_(ws.subscribe()) {}
  const std::vector<std::string>& all() {
    // Drains without blocking until the receiver is empty or closed. A result that is neither of
    // these nor a message is passed over and the draining goes on.
    for (auto r = rx_.try_recv(); !r.is_empty() && !r.is_closed(); r = rx_.try_recv())
      if (r.is_message()) msgs_.push_back(*r.message());
    // This is a reference to the growing list: the other methods call all() too and may append to
    // it, which invalidates iterators and element references. Tests that keep positions across
    // such calls take a copy.
    return msgs_;
  }
  // Waits until a message contains `needle`.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = 20s) {
    // The search covers everything since the last clear, so a message that came before the call
    // counts as well. Tests that need a second occurrence clear first.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& m : all())
        if (m.find(needle) != std::string::npos) return true;
      // Checked after a full scan, so the messages are searched at least once whatever the
      // timeout.
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  size_t count(const std::string& needle) {
    size_t n = 0;
    // Adds one per matching message, however often the text occurs inside it.
    for (const auto& m : all()) n += m.find(needle) != std::string::npos;
    return n;
  }
  // Types in order, runs of `progress` folded into one.
  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& m : all()) {
      auto t = type_of(m);
      // The number of progress messages depends on timing, since the loop polls. Folding turns
      // progress, progress, state into progress, state, which can be compared exactly.
      if (t == "progress" && !out.empty() && out.back() == "progress") continue;
      out.push_back(t);
    }
    return out;
  }
  // Returns a copy of the first match, so the result outlives later draining. No match gives an
  // empty string, which the tests compare against.
  std::string find(const std::string& needle) {
    for (const auto& m : all())
      if (m.find(needle) != std::string::npos) return m;
    return {};
  }
  void clear() {
    // Drains first, so that messages already broadcast but not yet read are discarded as well
    // instead of appearing after the clear.
    all();
    msgs_.clear();
  }

 private:
  Workspace::Events::Receiver rx_;
  std::vector<std::string> msgs_;
};

// The model's own maximum rate and depth become the initial geometry, for heron 200000000 S/s and
// 800000000 samples. The environment may be null, which is enough for tests that need no runtime,
// table or engine of their own.
WorkspaceRef demo_ws(const char* id = "heron", EnvironmentRef env = nullptr) {
  const DemoModel* m = DemoModel::from_id(id);
  auto ws = Workspace::create(std::move(env), 1, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  // The short pacing keeps ordinary captures quick. Tests that must catch a capture while it is
  // running set 20ms instead.
  ws->demo_pacing = demo::Pacing{2ms};
  ws->open_retry_pause = 1ms;
  return ws;
}

// The geometry is the same whatever the model: a start that names no rate or sample count falls
// back to 250000000 S/s and 1000000 samples, and the expectations below rely on that.
WorkspaceRef hw_ws(const std::string& serial, const std::string& model, EnvironmentRef env) {
  auto ws = Workspace::create(std::move(env), 2, HardwareDevice{serial, model}, 250000000, 1000000);
  // Keeps tests with failing open attempts short; the pause is between attempts.
  ws->open_retry_pause = 1ms;
  return ws;
}

// Covers only the time before the capture runs. A capture already sampling is not reported here,
// which is why wait_idle also asks for active loops.
bool start_under_way(const Workspace& ws) {
  const CapturePhase p = ws.capture().phase();
  return p == CapturePhase::preparing || p == CapturePhase::opening;
}

// The loop logs "samples collected" before it recomputes the measures and takes the pattern run,
// so seeing that line is not enough. The loop counts as active until it is destroyed. Gives up
// after 20000 sleeps of 1 ms, at least 20 seconds.
bool wait_idle(Workspace& ws) {
  for (int i = 0; i < 20000; ++i) {
    if (!start_under_way(ws) && !ws.capture().loops_active()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Holds every open attempt of the driver double until released.
class OpenGate {
 public:
  explicit OpenGate(FakeDrivers& d) {
    // The hook captures this object, so the gate has to outlive every open attempt made through
    // these drivers.
    d.during_open = [this] {
      std::unique_lock g(m_);
      entered_ = true;
      cv_.notify_all();
      cv_.wait(g, [&] { return released_; });
    };
  }
  // True once some attempt has entered. The flag is not reset, so after the first attempt this
  // returns at once; it is false when nothing arrives within 20 seconds.
  bool wait_entered() {
    std::unique_lock g(m_);
    return cv_.wait_for(g, 20s, [&] { return entered_; });
  }
  void release() {
    {
      // Set under the mutex, so an attempt that has just tested the flag cannot miss the
      // notification. The flag stays set, and later open attempts pass straight through.
      std::lock_guard g(m_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false;
};

TEST(Capture, DemoCaptureFromStartToDone) {
  auto ws = demo_ws();
  Collector c(*ws);
  capture::start(*ws, 8000, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  // The first state is "preparing" from capture::start. The capture_config and the second state
  // come from the loop's start(), the last two states, sampling and done, from its ticks, and the
  // closing log line from end_of_capture.
  EXPECT_EQ(c.types(), (std::vector<std::string>{"state", "file_state", "overlay", "log", "capture_config", "state",
                                                 "state", "progress", "state", "log"}));
  // A copy, so the fixed indexes below stay valid while find() drains further messages.
  auto msgs = c.all();
  // The data generation is still 0 here: "preparing" is sent before the job has started a capture.
  // The "configuring" state at index 5 already carries 1.
  EXPECT_EQ(msgs[0], R"({"type":"state","state":"preparing","last_sample":0,"data_gen":0})");
  EXPECT_NE(msgs[3].find("capture start [heron]: 200000000 S/s, 8000 samples, mode=timing, trigger: none (immediate)"),
            std::string::npos);
  EXPECT_EQ(msgs[5], R"({"type":"state","state":"configuring","last_sample":0,"data_gen":1})");
  EXPECT_NE(c.find(R"("state":"sampling")"), "");
  EXPECT_NE(c.find(R"({"type":"state","state":"done","last_sample":8000,"data_gen":1})"), "");
  EXPECT_NE(c.find("capture done [heron]: 8000 samples collected"), "");
  EXPECT_EQ(capture_state(*ws), (std::pair<std::string, int64_t>{"done", 8000}));
  EXPECT_EQ(ws->capture().data_gen(), 1u);
  EXPECT_TRUE(ws->file().dirty());
  EXPECT_EQ(ws->config().geometry().requested_samples, 8000u);
}

// The same capture with the server's runtime: loops on its timers, jobs on
// its blocking pool.
TEST(Capture, RunsOnTheInstalledRuntime) {
  boost::asio::io_context io;
  // Keeps io.run() from returning while no timer is armed yet, which would leave the status loop
  // without a thread to tick on.
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  std::atomic<int> jobs{0};
  auto env = testing_doubles::test_environment();
  // Stands in for the blocking pool: a thread per job, counted so the test can tell which work
  // went through it.
  env->runtime = RuntimeHandle{[&](std::function<void()> job) {
                                 ++jobs;
                                 std::thread(std::move(job)).detach();
                               },
                               io.get_executor()};
  auto ws = demo_ws("heron", env);
  Collector c(*ws);
  capture::start(*ws, 8000, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  // Only the capture job uses the pool. The status loop runs on the executor's timer, so it adds
  // nothing to the count.
  EXPECT_EQ(jobs.load(), 1);
  EXPECT_EQ(c.count(R"("state":"done")"), 1u);
  // With the guard gone, run() returns as soon as no work is left. The thread must be joined
  // before it is destroyed, and before the io_context it runs goes away.
  work.reset();
  runner.join();
}

// The texts of the refusals made before any job; every refusal text is
// compared whole in RefusalsGiveTheirWholeTexts.
constexpr const char* kFileText =
    "This workspace was opened from a file and has no device attached. Connect the device it was captured on, or open "
    "a new workspace.";
// Must match the text in capture::start word for word, because the whole message is compared.
constexpr const char* kUpdatingText =
    "The device is being updated. It has to finish and restart before it can capture again.";
constexpr const char* kStartingText =
    "The device is still starting up. Wait for it to be ready, then start the capture again.";

TEST(Capture, RefusalsBeforeAnyJob) {
  // A null environment and a geometry of 1 and 1 are enough, as the refusal comes before either
  // matters.
  auto file = Workspace::create(nullptr, 3, FileOrigin{"heron", "Heron (demo)", std::nullopt, {}}, 1, 1);
  Collector fc(*file);
  capture::start(*file, std::nullopt, std::nullopt, {});
  EXPECT_EQ(fc.types(), (std::vector<std::string>{"capture_refused", "log"}));
  EXPECT_EQ(fc.all()[0], capture_refused_message(kFileText, CaptureSubject::device));
  // The line opens with a bracketed prefix that is not compared here; the search begins at its
  // closing bracket.
  EXPECT_NE(fc.all()[1].find(std::string("] capture refused: ") + kFileText), std::string::npos);
  // The file check returns before begin_start, so no start was claimed that would need abandoning.
  EXPECT_EQ(file->capture().phase(), CapturePhase::idle);

  // Updating and starting up at once: the update wins.
  auto ws = demo_ws();
  Collector c(*ws);
  ws->capture().set_device_updating(true);
  ws->capture().set_device_starting(true);
  capture::start(*ws, std::nullopt, std::nullopt, {});
  EXPECT_EQ(c.types(), (std::vector<std::string>{"capture_refused", "log"}));
  EXPECT_EQ(c.all()[0], capture_refused_message(kUpdatingText, CaptureSubject::device));
  // Only the updating flag is lowered. The starting flag is still set, so the next start meets the
  // other refusal.
  ws->capture().set_device_updating(false);
  c.clear();
  capture::start(*ws, std::nullopt, std::nullopt, {});
  EXPECT_EQ(c.all().at(0), capture_refused_message(kStartingText, CaptureSubject::device));
  EXPECT_EQ(c.count("preparing"), 0u);
  EXPECT_EQ(ws->capture().phase(), CapturePhase::idle);
}

TEST(Capture, StartWhileRunningReannouncesTheRunningState) {
  auto ws = demo_ws();
  // Slow enough that the first capture is still sampling when the second start arrives.
  ws->demo_pacing = demo::Pacing{20ms};
  Collector c(*ws);
  capture::start(*ws, 80000, std::nullopt, {});
  ASSERT_TRUE(c.wait_for(R"("state":"sampling")"));
  auto session = ws->capture().session();
  // The first "sampling" message must be gone. The running loop announces a state only when it
  // changes, so the one awaited after the clear has to come from the second start.
  c.clear();
  capture::start(*ws, 80000, std::nullopt, {});
  ASSERT_TRUE(c.wait_for(R"("state":"sampling")"));
  // The running capture's progress may come in between; the first state
  // announced is the re-announced start.
  const auto all = c.all();
  const auto first_state = std::find_if(all.begin(), all.end(), [](const std::string& m) {
    return m.find(R"("type":"state")") != std::string::npos;
  });
  ASSERT_NE(first_state, all.end());
  EXPECT_NE(first_state->find("preparing"), std::string::npos) << *first_state;
  EXPECT_EQ(c.count("capture start ["), 0u);
  // The same status object means the same session: the second start neither replaced it nor wrote
  // another "capture start" line.
  EXPECT_EQ(ws->capture().session()->status, session->status);  // undisturbed
  ws->stop_capture();
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
}

TEST(Capture, StopDuringSamplingEndsEarlyKeepingTheData) {
  auto ws = demo_ws();
  ws->demo_pacing = demo::Pacing{20ms};
  Collector c(*ws);
  capture::start(*ws, 800000, std::nullopt, {});
  // Progress is sent only while sampling, so the stop is sure to arrive after sampling has begun.
  ASSERT_TRUE(c.wait_for(R"("type":"progress")"));
  ws->stop_capture();
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  // The log line names the state the capture had when the stop was asked for.
  EXPECT_NE(c.find("capture stop [heron] requested (was sampling)"), "");
  auto s = ws->capture().session();
  // The stop falls at a sample that differs from run to run, so the test bounds it between 0 and
  // 800000 and uses it as the reference for the stores.
  const auto last = static_cast<int64_t>(s->status->last_sample.load());
  EXPECT_GT(last, 0);
  EXPECT_LT(last, 800000);
  // Each channel's store must end exactly at the last sample announced, neither short of it nor
  // beyond it.
  for (auto& st : s->stores) EXPECT_EQ(st->snapshot().end_sample, last);
  EXPECT_EQ(capture_state(*ws).first, "done");

  // Stopping a finished capture sends nothing.
  c.clear();
  ws->stop_capture();
  EXPECT_TRUE(c.all().empty());
}

// Stopping the workspace's work ends its capture and joins every thread
// of it, the demo capture's own included.
TEST(Capture, StoppingTheWorkEndsAndJoinsTheCapture) {
  auto ws = demo_ws();
  ws->demo_pacing = demo::Pacing{20ms};
  Collector c(*ws);
  capture::start(*ws, 800000, std::nullopt, {});
  ASSERT_TRUE(c.wait_for(R"("type":"progress")"));
  ws->stop_work();
  // stop_work only asks; closing the gate waits for the work that holds a pass, and the result is
  // true when it ended in time.
  EXPECT_TRUE(ws->gate().close(30s));
  // Read without waiting: after the close nothing is left running that could still change it. The
  // status loop holds a pass too, so its final log line is already out.
  EXPECT_EQ(capture_state(*ws).first, "done");
  EXPECT_NE(c.find("capture done [heron]"), "");
  // Nothing starts any more.
  c.clear();
  // The start returns without a word, sending neither "preparing" nor a refusal.
  capture::start(*ws, 800, std::nullopt, {});
  EXPECT_TRUE(c.all().empty());
  EXPECT_FALSE(ws->capture().is_capturing());
}

TEST(Capture, StateAndConfigOfAFreshWorkspace) {
  auto ws = demo_ws();
  Collector c(*ws);
  ws->broadcast_state();
  EXPECT_EQ(c.all().at(0), R"({"type":"state","state":"idle","last_sample":0,"data_gen":0})");
  ws->stop_capture();
  // The count is still the one message from broadcast_state: a stop with nothing to stop is
  // silent.
  EXPECT_EQ(c.all().size(), 1u);
  // The whole text is compared, so a key added, renamed or moved in the message fails here. The
  // rate and sample count are those demo_ws took from the model.
  EXPECT_EQ(capture_config_message(*ws),
            R"({"type":"capture_config","sample_rate":200000000,"requested_samples":800000000,"mode":"timing",)"
            R"("state_clock_channel":null,"state_edge":null,"logic_levels":[],"channel_thresholds":[],"industrial":[],)"
            R"("pulls":[],"probes":[],"trigger":null,"trigger_count":0,"edited_channels":[],"operation":"capture",)"
            R"("generator_samples":0,"generator_loop":false,"channel_io":[],"differential":[]})");
  // A refusal makes two messages, the capture_refused at index 1 and its log line at index 2.
  ws->refuse_capture("no", CaptureSubject::trigger);
  EXPECT_EQ(c.all().at(1), R"({"type":"capture_refused","reason":"no","subject":"trigger"})");
  EXPECT_NE(c.all().at(2).find("] capture refused: no"), std::string::npos);
}

TEST(Capture, DemoIgnoresTheTriggerButDescribesIt) {
  auto ws = demo_ws("heron", testing_doubles::environment_with(std::make_shared<FakeModelTable>()));
  Collector c(*ws);
  CaptureRequest req;
  TriggerRequest t;
  t.trig_a.kind = TriggerDefDesc::Edge{0, "rising"};
  t.sequence = "a_then_b";
  // An exact binary fraction of 12.5 percent, which the log line shows as 13%.
  t.position = 0.125f;
  req.trigger = t;
  // This float has no exact decimal form; the checks below want the setting stored unchanged and
  // sent as 1.65, without extra digits.
  req.logic_levels = {1.65f};
  capture::start(*ws, 800, 30000000, req);
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  EXPECT_NE(c.find("sample rate 30000000 S/s is not offered by this device: using 25000000 S/s"), "");
  // Channel 0 of the request is CH1 in the log. The rate in this line is the adjusted 25000000,
  // not the 30000000 asked for.
  EXPECT_NE(c.find("capture start [heron]: 25000000 S/s, 800 samples, mode=timing, trigger: A=edge CH1 rising "
                   "B=none seq=a_then_b pos=13%"),
            "")
      << c.find("capture start");
  // The log describes the trigger, but it is removed from the stored request, so the clients are
  // sent a null trigger. The logic levels of the same request are kept.
  EXPECT_FALSE(ws->config().request().trigger);
  EXPECT_EQ(ws->config().request().logic_levels, std::vector<float>{1.65f});
  EXPECT_EQ(ws->config().geometry().sample_rate, 25000000u);
  EXPECT_NE(c.find("capture_config").find("\"trigger\":null"), std::string::npos);
  EXPECT_NE(c.find("capture_config").find("\"logic_levels\":[1.65]"), std::string::npos);
}

TEST(Capture, BackToBackCapturesGetOneLoopEach) {
  auto ws = demo_ws();
  Collector c(*ws);
  for (int i = 0; i < 4; ++i) {
    capture::start(*ws, 80, std::nullopt, {});
    // The next start comes as soon as the worker is done, before the loop has
    // seen the end of the previous capture.
    while (start_under_way(*ws)) std::this_thread::sleep_for(100us);
    while (capture_state(*ws).first != "done") std::this_thread::sleep_for(100us);
  }
  ASSERT_TRUE(wait_idle(*ws));
  // A loop whose session has been replaced ends without its final messages. Four "done" states and
  // four closing lines therefore show that no start cut off the loop of the capture before it.
  EXPECT_EQ(ws->capture().data_gen(), 4u);
  EXPECT_EQ(c.count("capture start ["), 4u);
  EXPECT_EQ(c.count("samples collected"), 4u);
  EXPECT_EQ(c.count(R"("state":"configuring")"), 4u);
  EXPECT_EQ(c.count(R"("state":"done")"), 4u);
}

TEST(Capture, CaptureWithoutTriggerDropsTheTriggerMarkerAndItsMeasures) {
  auto ws = demo_ws();
  testing_parts::edit(ws->annotations(), [](Annotations& a) {
    // Measure 1 runs to the trigger marker and has to go with it. Measure 2 names only marker 0,
    // so it must survive.
    a.markers = {{10, 0}, {20, kTriggerMarkerId}};
    a.measures = {Measure{.id = 1, .marker_a = 0, .marker_b = kTriggerMarkerId},
                  Measure{.id = 2, .marker_a = 0, .marker_b = 0}};
  });
  Collector c(*ws);
  capture::start(*ws, 80, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  testing_parts::peek(ws->annotations(), [](Annotations& a) {
    EXPECT_EQ(a.markers, (std::vector<Marker>{{10, 0}}));
    ASSERT_EQ(a.measures.size(), 1u);
    EXPECT_EQ(a.measures[0].id, 2u);
  });
  EXPECT_GE(c.count(R"("type":"annotations")"), 2u);  // flagged for computation, then the removal
}

// An exception on the demo capture thread ends that capture as failed, the
// way a driver reports a failed capture; the workspace goes on capturing.
TEST(Capture, AFailureOnTheDemoThreadEndsThatCaptureAsFailed) {
  FailureRecorder rec;
  // The engine throws in place of building. It runs only because a decoder marked demo_builder is
  // attached below.
  auto engine = std::make_shared<testing_doubles::FakeBuilderEngine>(
      [](const script::BuilderRun&) -> Result<script::BuilderOutput, std::string> { throw std::bad_alloc(); });
  auto env = testing_doubles::test_environment();
  env->builder_engine = engine;
  auto ws = demo_ws("heron", env);
  testing_parts::edit_decoders(ws->scripts(), [](std::vector<DecoderInstance>& d) {
    d.push_back(DecoderInstance{.id = 1, .name = "sig", .file_name = "sig.js", .demo_builder = true});
  });
  Collector c(*ws);
  capture::start(*ws, 800, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
  // The detail is a fixed text followed by the exception's own. The generation is already 1, since
  // the capture had begun when the thread failed.
  EXPECT_NE(c.find(R"({"type":"state","state":"error","last_sample":0,"data_gen":1,)"
                   R"("detail":"the demo capture failed: std::bad_alloc"})"),
            "");
  EXPECT_NE(c.find("capture error [heron]: 0 samples collected"), "");
  EXPECT_EQ(rec.seen(), (Failures{{"demo capture", "std::bad_alloc"}}));

  // Without the builder the engine is not called, so the second capture can finish on the same
  // workspace.
  testing_parts::edit_decoders(ws->scripts(), [](std::vector<DecoderInstance>& d) { d.clear(); });
  capture::start(*ws, 800, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("capture done [heron]: 800 samples collected"));
  ASSERT_TRUE(wait_idle(*ws));
}

// A start whose job cannot be handed over, whatever is thrown, lowers the
// starting flag and announces the state again.
TEST(Capture, AStartWhoseJobCannotStartLowersTheFlag) {
  FailureRecorder rec;
  auto env = testing_doubles::test_environment();
  // Throws an int, which is no std::exception, so the failure can only be recorded as "unknown
  // exception". No executor is needed, as the start does not get as far as a status loop.
  env->runtime = RuntimeHandle{[](std::function<void()>) { throw 42; }, std::nullopt};
  auto ws = demo_ws("heron", env);
  Collector c(*ws);
  capture::start(*ws, 800, std::nullopt, {});
  // Checked without waiting: the handover fails inside capture::start, so the start is already
  // abandoned when it returns.
  EXPECT_EQ(ws->capture().phase(), CapturePhase::idle);
  // Exactly these two messages: the announcement, then the state after the start was given back. A
  // job that had run would have added more.
  EXPECT_EQ(c.all(), (std::vector<std::string>{R"({"type":"state","state":"preparing","last_sample":0,"data_gen":0})",
                                               R"({"type":"state","state":"idle","last_sample":0,"data_gen":0})"}));
  EXPECT_EQ(rec.seen(), (Failures{{"capture start", "unknown exception"}}));
}

// Hardware families through the driver doubles.

struct HwFixture : ::testing::Test {
  std::shared_ptr<FakeModelTable> table = std::make_shared<FakeModelTable>();
  std::shared_ptr<FakeDrivers> drivers = std::make_shared<FakeDrivers>();
  // Built from table and drivers, so it must stay declared after them: members are initialised in
  // the order of their declaration.
  std::shared_ptr<WorkspaceEnvironment> env = make_env();

  // The environment shares the table and the drivers with the fixture, so a test can change them
  // after this and the capture sees the change.
  std::shared_ptr<WorkspaceEnvironment> make_env() {
    return testing_doubles::environment_with(table, FakeDrivers::links_of(drivers));
  }
  // The qualified name is needed: inside the class this member hides the free function, and the
  // unqualified call would not find it.
  WorkspaceRef hw_ws(const std::string& serial, const std::string& model) { return quarvel::hw_ws(serial, model, env); }

  // Runs the worker directly, as the blocking job does.
  CaptureStartResult run(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> rate,
              const CaptureRequest& req) {
    // Skips capture::start and its begin_start, so no "preparing" is sent and the result is known
    // on return. A started capture still has a status loop running afterwards.
    return run_capture(ws, samples, rate, req);
  }
  void finish_all() {
    // The list of sessions is shared with the threads that start captures, so it is read under the
    // drivers' lock.
    std::lock_guard g(drivers->lock);
    // Marks each session so far as done, earlier ones included. The status loop notices at its
    // next tick and ends.
    for (auto& s : drivers->sessions) s.status->set_state(CaptureState::done);
  }
  // Ends the sessions a test left running, also when an assertion made it return early, so that
  // their status loops do not go on polling.
  ~HwFixture() override { finish_all(); }
};

TEST_F(HwFixture, OpenRetriesThenStarts) {
  // Two attempts fail and the third opens, which gives the count of three. Failed attempts that
  // are followed by a success are not told as errors.
  drivers->failures = 2;
  auto ws = hw_ws("1004210001", "heron");
  Collector c(*ws);
  EXPECT_EQ(run(ws, std::nullopt, 300000000, {}), CaptureStartResult::started);
  EXPECT_EQ(drivers->attempts, 3);
  ASSERT_TRUE(drivers->heron);
  EXPECT_EQ(drivers->heron->sample_rate, 200000000u);
  // No sample count was asked for, so the workspace's 1000000 is used. The thresholds likewise
  // show the default, 3300 mV, as the request has no logic levels.
  EXPECT_EQ(drivers->heron->samples, 1000000u);
  EXPECT_EQ(drivers->heron->thresholds_mv, (std::array<uint16_t, 3>{3300, 3300, 3300}));
  EXPECT_EQ(c.count(R"("state":"error")"), 0u);
  auto rate_line = c.find("sample rate 300000000 S/s is not offered by this device: using 200000000 S/s");
  auto start_line = c.find("capture start [hw:1004210001]: 200000000 S/s");
  ASSERT_NE(rate_line, "");
  ASSERT_NE(start_line, "");
  const auto& all = c.all();
  // The order matters to a reader of the log: the rate is adjusted first, and the start line then
  // shows the rate in use.
  EXPECT_LT(std::find(all.begin(), all.end(), rate_line), std::find(all.begin(), all.end(), start_line));
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

TEST_F(HwFixture, NeverOpensLeavesThePreviousCaptureAlone) {
  drivers->failures = 99;
  auto ws = hw_ws("1004250001", "egret");
  // Odd values that no start in this test would produce, so an overwritten geometry cannot go
  // unnoticed.
  ws->config().set_geometry({123, 456});
  Collector c(*ws);
  EXPECT_EQ(run(ws, 10, 10, {}), CaptureStartResult::open_failed);
  EXPECT_EQ(drivers->attempts, 3);
  // The detail carries the text of the third attempt, so it is the last failure that gets told.
  EXPECT_EQ(c.all().back(),
            R"({"type":"state","state":"error","last_sample":0,"data_gen":0,"detail":"cannot open the device: no answer 3"})");
  EXPECT_EQ(ws->config().geometry().sample_rate, 123u);
  // No session and generation 0: a device that does not open must not cost the workspace the data
  // it already has.
  EXPECT_FALSE(ws->capture().session());
  EXPECT_EQ(ws->capture().data_gen(), 0u);
}

// Three attempts with a pause between two of them, and none after the last:
// the failure is told as soon as the third attempt has failed.
TEST_F(HwFixture, NoPauseAfterTheLastOpenAttempt) {
  using Clock = std::chrono::steady_clock;
  drivers->failures = 99;
  std::vector<Clock::time_point> attempts;
  drivers->during_open = [&] { attempts.push_back(Clock::now()); };
  auto ws = hw_ws("1004250001", "egret");
  // Replaces the 1 ms set by hw_ws, so a pause stands out clearly from scheduling delays. The test
  // takes at least two seconds because of it.
  ws->open_retry_pause = 1s;
  EXPECT_EQ(run(ws, 10, 10, {}), CaptureStartResult::open_failed);
  const auto returned = Clock::now();
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_GE(attempts[1] - attempts[0], 1s);
  EXPECT_GE(attempts[2] - attempts[1], 1s);
  // A pause after the last attempt would take a whole second more.
  EXPECT_LT(returned - attempts[2], 1s);
}

TEST_F(HwFixture, NoDriverInTheBuildIsAnHonestOpenFailure) {
  // The table still knows the model, but there is no link to any driver. It is replaced before the
  // workspace is created from the environment.
  env->drivers = std::make_shared<const hw::DriverRegistry>(table, hw::DriverLinks{});
  auto ws = hw_ws("1004250001", "egret");
  Collector c(*ws);
  EXPECT_EQ(run(ws, 10, 10, {}), CaptureStartResult::open_failed);
  EXPECT_NE(c.all().back().find("cannot open the device: no driver for this device is part of this build"),
            std::string::npos);
}

TEST_F(HwFixture, StateModeWritesNoRateLineAndTrimsTheTrigger) {
  auto ws = hw_ws("1004210001", "heron");
  Collector c(*ws);
  CaptureRequest req;
  req.mode = "state";
  req.state_clock_channel = 9;
  req.state_edge = "dual";
  TriggerRequest t;
  t.trig_a.kind = TriggerDefDesc::Pulse{1, "high", 1e-6, std::nullopt};
  t.mode = "normal";
  req.trigger = t;
  EXPECT_EQ(run(ws, std::nullopt, 300000000, req), CaptureStartResult::started);
  // A rate of 300000000 would be reported as not offered in timing mode, as OpenRetriesThenStarts
  // shows; in state mode that line must not appear.
  EXPECT_EQ(c.count("is not offered"), 0u);
  EXPECT_EQ(c.count("state mode: the trigger's time constraints are dropped, the samples being counted in states"), 1u);
  EXPECT_EQ(drivers->heron->state_edge, hw::heron::StateEdge::dual);
  // The request's channel 9 reaches this driver as 8.
  EXPECT_EQ(drivers->heron->state_clock_channel, 8);
  EXPECT_TRUE(drivers->heron->normal_mode);
  // The 1e-6 minimum width is gone while the pulse trigger itself remains, which is what the log
  // line above tells the user.
  EXPECT_FALSE(std::get<TriggerDef::Pulse>(drivers->heron->trigger.a.kind).min_width);
  EXPECT_TRUE(ws->config().request().trigger);  // kept: a trigger is expected
}

TEST_F(HwFixture, OpeningHoldsNoLockOthersNeed) {
  auto ws = hw_ws("1004250001", "egret");
  std::mutex m;
  std::condition_variable cv;
  bool in_open = false, release = false;
  drivers->during_open = [&] {
    std::unique_lock g(m);
    in_open = true;
    cv.notify_all();
    cv.wait(g, [&] { return release; });
  };
  Collector c(*ws);
  capture::start(*ws, 100, std::nullopt, {});
  {
    // Without this wait the calls below could run before the open begins, and the test would prove
    // nothing.
    std::unique_lock g(m);
    ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return in_open; }));
  }
  // While the device is being opened (and stays so until released below):
  // tiles, state, stop and the list answer. Held locks would never let go.
  auto others = std::async(std::launch::async, [&] {
    (void)query::tile(*ws, {.id = 1, .first = 0, .spp = 1, .width = 10, .channels = {0}});
    ws->broadcast_state();
    (void)list_entry(*ws);
    // There is no session to stop yet. The request is remembered and applied once the device has
    // opened.
    ws->stop_capture();
  });
  ASSERT_EQ(others.wait_for(30s), std::future_status::ready);
  {
    std::lock_guard g(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(c.wait_for("capture start ["));
  // The stop asked for during the open stops the capture that just started.
  ASSERT_TRUE(c.wait_for("requested (was configuring)"));
  // The capture started and was then asked to stop. The session is ended by finish_all below.
  EXPECT_TRUE(ws->capture().session()->stop.stop_requested());
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

// Two starts in quick succession: one job runs; the second sends nothing at
// all, not even "preparing".
TEST_F(HwFixture, StartsInQuickSuccessionRunOneJob) {
  auto ws = hw_ws("1004250001", "egret");
  OpenGate gate(*drivers);
  Collector c(*ws);
  capture::start(*ws, 100, std::nullopt, {});
  // From here the first start is held inside the open, so the second one is certain to arrive
  // while it is under way.
  ASSERT_TRUE(gate.wait_entered());
  const std::vector<std::string> preparing{R"({"type":"state","state":"preparing","last_sample":0,"data_gen":0})"};
  EXPECT_EQ(c.all(), preparing);
  capture::start(*ws, 100, std::nullopt, {});
  // Compared at once: begin_start answers under_way and capture::start returns before it sends
  // anything.
  EXPECT_EQ(c.all(), preparing);
  gate.release();
  ASSERT_TRUE(c.wait_for("capture start ["));
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
  EXPECT_EQ(c.count("preparing"), 1u);
  EXPECT_EQ(c.count("capture start ["), 1u);
  EXPECT_EQ(drivers->attempts, 1);
  // One generation and one open attempt confirm that the second start was not merely silent but
  // did no work later either.
  EXPECT_EQ(ws->capture().data_gen(), 1u);
}

// A stop asked for during a start that then fails to open is that start's
// own: the next start's capture runs unstopped.
TEST_F(HwFixture, AStopForAnEarlierStartDoesNotStopTheNextOne) {
  // Exactly as many failures as one start makes attempts: the first start uses them up and the
  // second opens at its first attempt.
  drivers->failures = 3;
  auto ws = hw_ws("1004250001", "egret");
  OpenGate gate(*drivers);
  Collector c(*ws);
  capture::start(*ws, 100, std::nullopt, {});
  ASSERT_TRUE(gate.wait_entered());
  ws->stop_capture();
  // The gate stays open from now on, so the second start is not held.
  gate.release();
  ASSERT_TRUE(c.wait_for(R"("state":"error")"));
  ASSERT_TRUE(wait_idle(*ws));
  capture::start(*ws, 100, std::nullopt, {});
  ASSERT_TRUE(c.wait_for("capture start ["));
  EXPECT_FALSE(ws->capture().session()->stop.stop_requested());
  // Neither start logs a stop: the first had no capture to apply it to, and the second must not
  // inherit it.
  EXPECT_EQ(c.count("requested (was"), 0u);
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

// Only the Curlew generates: on another family "generation" is a plain
// capture whose new data raise the data generation.
TEST_F(HwFixture, GenerationOnAnotherFamilyIsAPlainCapture) {
  auto ws = hw_ws("1004250001", "egret");
  CaptureRequest req;
  req.operation = "generation";
  Collector c(*ws);
  EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::started);
  // Compare CurlewGenerationNeedsSomethingToGenerate, where a real generation leaves this number
  // as it was.
  EXPECT_EQ(ws->capture().data_gen(), 1u);
  EXPECT_EQ(c.count("generation start"), 0u);
  // With no rate in the request, the 250000000 S/s of hw_ws is used.
  EXPECT_NE(c.find("capture start [hw:1004250001]: 250000000 S/s, 100 samples"), "");
  EXPECT_EQ(c.count(R"("type":"overlay")"), 1u);
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

TEST_F(HwFixture, FlagsAreLoweredWhenTheDriverThrows) {
  drivers->throw_on_start = true;
  // Once with a standard exception and once with something else, as the two are caught and
  // recorded differently.
  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown);
    // Made anew in each round, so that it holds only that round's failure.
    FailureRecorder rec;
    drivers->throw_unknown = unknown;
    auto ws = hw_ws("1004250001", "egret");
    Collector c(*ws);
    capture::start(*ws, 100, std::nullopt, {});
    // The exception is thrown on the job's thread, so the test waits for the state that follows
    // the abandoned start.
    ASSERT_TRUE(c.wait_for(R"({"type":"state","state":"idle","last_sample":0,"data_gen":0})"));
    ASSERT_TRUE(wait_idle(*ws));
    EXPECT_EQ(ws->capture().phase(), CapturePhase::idle);
    EXPECT_FALSE(ws->capture().view().stop_pending);
    EXPECT_EQ(*drivers->open_devices, 0);  // the opened device was closed
    EXPECT_EQ(rec.seen(), (Failures{{"capture start", unknown ? "unknown exception" : "driver broke"}}));
  }
}

TEST_F(HwFixture, ExternalTriggerOnAModelWithoutTheInput) {
  table->ext_trig_in = false;
  auto ws = hw_ws("1003250001", "plover");
  Collector c(*ws);
  CaptureRequest req;
  TriggerRequest t;
  // Only trigger B is external, so a check of trigger A alone would let this through.
  t.trig_b.kind = TriggerDefDesc::Ext{"rising", "50ohm"};
  req.trigger = t;
  EXPECT_EQ(run(ws, std::nullopt, std::nullopt, req), CaptureStartResult::not_started);
  // The refusal comes before any open attempt: the model table is enough to decide it.
  EXPECT_EQ(drivers->attempts, 0);
  EXPECT_NE(c.find(capture_refused_message(
                "The Plover has no external trigger input. Choose a trigger on one of its channels.",
                CaptureSubject::trigger)),
            "");
}

// With the device layer's own table: only the models that have the input
// take an external trigger.
TEST_F(HwFixture, ExternalTriggerByTheBuiltInTable) {
  // The environment and the driver registry must be given the same table. The drivers behind it
  // are still the doubles.
  auto real = std::make_shared<const hw::BuiltInModelTable>();
  env->model_table = real;
  env->drivers = std::make_shared<const hw::DriverRegistry>(real, FakeDrivers::links_of(drivers));
  CaptureRequest req;
  TriggerRequest t;
  t.trig_a.kind = TriggerDefDesc::Ext{"rising", "50ohm"};
  req.trigger = t;
  struct Case {
    const char* serial;
    const char* name;  // none: the model has the input
  };
  for (auto [serial, name] : {Case{"1003250001", "Plover"}, Case{"1003020001", "Curlew-1"},
                              Case{"1003200001", "Curlew-4"}, Case{"1004250001", nullptr},
                              Case{"1004211001", nullptr}, Case{"1005054001", nullptr}}) {
    // The model name is the same meaningless "m" for every case, so the name in the refusal has to
    // come from the serial.
    auto ws = hw_ws(serial, "m");
    Collector c(*ws);
    if (!name) {
      EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::started) << serial;
      // Ends this capture before the next case, so each workspace is dropped with no loop still
      // following it.
      finish_all();
      ASSERT_TRUE(wait_idle(*ws));
      continue;
    }
    EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::not_started) << serial;
    EXPECT_NE(c.find(capture_refused_message(
                  fmt::format("The {} has no external trigger input. Choose a trigger on one of its channels.", name),
                  CaptureSubject::trigger)),
              "")
        << serial;
  }
}

TEST_F(HwFixture, SettingsPerFamily) {
  CaptureRequest req;
  // The request has volts and the drivers take millivolts. Egret turns 0.0 into the default 3300,
  // 1.65 into 1650, and fills the missing third entry with 3300; Osprey keeps 0.0 as 0.
  req.logic_levels = {0.0f, 1.65f};
  req.industrial = {{true, "120ohm"}};
  // The "x" is an unknown setting on purpose: Curlew takes it as none, Osprey as down.
  req.pulls = {"up", "none", "down", "x", "up"};
  req.channel_io = {"output", "open_drain"};
  req.differential = {false, true};
  req.mode = "state";
  req.state_edge = "falling";

  // One request is used for every family, to show which settings each driver takes from it. The
  // rate differs per call: here 6249999 is asked for and 2500000 is used.
  EXPECT_EQ(run(hw_ws("1004250001", "egret"), 1000, 6249999, req), CaptureStartResult::started);
  EXPECT_EQ(drivers->egret->sample_rate, 2500000u);
  EXPECT_EQ(drivers->egret->thresholds_mv, (std::array<uint16_t, 3>{3300, 1650, 3300}));
  EXPECT_EQ(drivers->egret->industrial[0], (hw::IndustrialSetting{true, true}));
  EXPECT_EQ(drivers->egret->state_edge, hw::egret::StateEdge::falling);

  EXPECT_EQ(run(hw_ws("1003250001", "plover"), 1000, 130000000, req), CaptureStartResult::started);
  EXPECT_EQ(drivers->plover->sample_rate, 125000000u);
  // This family has a single threshold; the first level, 0.0, becomes the default as on Egret.
  EXPECT_EQ(drivers->plover->threshold_mv, 3300);

  // The double has to report the model that belongs to the workspace opened next.
  drivers->curlew_model = hw::curlew::Model::curlew_2;
  auto curlew = hw_ws("1003050001", "curlew-2");
  EXPECT_EQ(run(curlew, 5, 30000000, req), CaptureStartResult::started);
  EXPECT_EQ(drivers->curlew->sample_rate, 25000000u);
  // Five samples were asked for and eight reach the driver.
  EXPECT_EQ(drivers->curlew->samples, 8u);
  using Dir = hw::curlew::Direction;
  using CPull = hw::curlew::Pull;
  // Two entries were given for four channels; the others become inputs. In the pulls below it is
  // the reverse: the fifth entry has no channel and is dropped.
  EXPECT_EQ(drivers->curlew->directions, (std::array<Dir, 4>{Dir::output, Dir::open_drain, Dir::input, Dir::input}));
  EXPECT_EQ(drivers->curlew->pulls, (std::array<CPull, 4>{CPull::up, CPull::none, CPull::down, CPull::none}));
  EXPECT_EQ(drivers->curlew->differential, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(drivers->curlew->operation, hw::curlew::Operation::capture);
  EXPECT_TRUE(drivers->pattern.empty());

  req.probes = {"Q712"};
  // The two entries become 1500 mV and no value: a negative threshold means the channel has none
  // of its own.
  req.channel_thresholds = {1.5f, -1.0f};
  req.state_clock_channel = 3;
  EXPECT_EQ(run(hw_ws("1005018001", "osprey-s"), 1000, 300000000, req), CaptureStartResult::started);
  EXPECT_EQ(drivers->osprey->sample_rate, 250000000u);
  EXPECT_EQ(drivers->osprey->thresholds_mv, (std::vector<uint16_t>{0, 1650}));
  EXPECT_EQ(drivers->osprey->channel_thresholds, (std::vector<std::optional<uint16_t>>{1500, std::nullopt}));
  using OPull = hw::osprey::Pull;
  EXPECT_EQ(drivers->osprey->pulls, (std::vector<OPull>{OPull::up, OPull::none, OPull::down, OPull::down, OPull::up}));
  EXPECT_EQ(drivers->osprey->state_edge, hw::osprey::StateEdge::falling);
  EXPECT_EQ(drivers->osprey->state_clock_channel, 3);
  EXPECT_EQ(drivers->osprey->fixed_mv, 3300);
  EXPECT_EQ(drivers->osprey->fixed_mode, hw::osprey::FixedMode::device_default);
  // No pattern generator is attached to this workspace, so there is no job to pass on.
  EXPECT_FALSE(drivers->osprey_job);
  finish_all();
}

TEST_F(HwFixture, CurlewGenerationNeedsSomethingToGenerate) {
  auto ws = hw_ws("1003200001", "curlew-4");
  CaptureRequest req;
  req.operation = "generation";
  req.generator_samples = 10;
  Collector c(*ws);
  EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::not_started);
  EXPECT_EQ(c.count("capture_refused"), 1u);  // its text: RefusalsGiveTheirWholeTexts
  // Nothing is left open after the refusal, whether or not the device was opened to reach it.
  EXPECT_EQ(*drivers->open_devices, 0);

  auto store = TrsStore::create();
  {
    auto w = store->writer();
    // The level is high from sample 2 up to sample 5 and low from there to 12. Channel 1 is bit 1
    // of each pattern byte, so the bytes are 0, 0, 2, 2, 2, 0, 0, 0.
    w.push(2, true);
    w.push(5, false);
    w.hold_until(12, false);
    w.publish();
  }
  testing_parts::edit(ws->generation(), [&](GenerationState& g) { g.channels[1] = store; });
  // Values that differ from the rate and count passed to run, to show that a generation leaves the
  // captured data's geometry alone.
  ws->config().set_geometry({777, 888});
  const uint64_t gen_before = ws->capture().data_gen();
  EXPECT_EQ(run(ws, 100, 100000000, req), CaptureStartResult::started);
  EXPECT_EQ(drivers->started.back(), "curlew generator");
  // Ten samples were asked for and the pattern holds eight. The layout below records that length
  // with the generator's rate.
  EXPECT_EQ(drivers->curlew->pattern_length, 8u);
  EXPECT_EQ(drivers->pattern, (std::vector<uint8_t>{0, 0, 2, 2, 2, 0, 0, 0}));
  EXPECT_EQ(ws->config().geometry().sample_rate, 777u);  // kept
  EXPECT_EQ(ws->generation().layout(), (std::pair<int64_t, uint64_t>{8, 100000000}));
  EXPECT_EQ(ws->capture().data_gen(), gen_before);  // no new capture data
  EXPECT_NE(c.find("generation start [hw:1003200001]: 777 S/s, 10 samples"), "");
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
  req.generator_samples = -5;  // a negative length counts as none
  EXPECT_EQ(run(ws, 100, 100000000, req), CaptureStartResult::started);
  // With no length to go by, the pattern is four samples long, although the drawn signal reaches
  // 12.
  EXPECT_EQ(drivers->curlew->pattern_length, 4u);
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

// Every refusal a start can meet, compared whole: the broadcast (reason and
// subject) and its log line. Nothing is left open, nothing starts.
TEST_F(HwFixture, RefusalsGiveTheirWholeTexts) {
  table->ext_trig_in = false;
  // With this status the cases below find a Q710 on probe A and no probe on B.
  const hw::osprey::ProbeStatus q710_on_a{{0, 255}, {1, 0}};
  // For refusals made by capture::start itself: the setup puts the workspace into the refusing
  // state before the call.
  auto front = [](std::function<void(Workspace&)> setup) {
    return [setup](const WorkspaceRef& ws) {
      setup(*ws);
      capture::start(*ws, std::nullopt, std::nullopt, {});
    };
  };
  auto worker = [this](CaptureRequest req, std::optional<hw::osprey::ProbeStatus> status = std::nullopt) {
    return [this, req, status](const WorkspaceRef& ws) {
      // Set for every case, also to none, so that the status of one case does not carry over to
      // the next.
      drivers->probe_status = status;
      EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::not_started);
    };
  };
  auto with_trigger = [](TriggerDefDesc a, TriggerDefDesc b = {}, std::string sequence = "") {
    CaptureRequest req;
    TriggerRequest t;
    t.trig_a = std::move(a);
    t.trig_b = std::move(b);
    t.sequence = std::move(sequence);
    req.trigger = t;
    return req;
  };
  // Channels count from 0: 0 is CH A1 and 9 is CH B1. In the first probe case A needs channel 9
  // and B channel 0; only CH B1 is named, since probe A is connected.
  auto edge = [](uint16_t ch) { return TriggerDefDesc{TriggerDefDesc::Edge{ch, "rising"}}; };
  CaptureRequest configured;
  configured.probes = {"Q711"};
  CaptureRequest no_pull;
  // The second and fourth channels ask for no pull, hence CH A2 and CH A4 in the text.
  no_pull.pulls = {"up", "none", "up", "none"};
  CaptureRequest clock;
  clock.mode = "state";
  // Channel 10 counted from 0, which the refusal names CH B2.
  clock.state_clock_channel = 10;
  CaptureRequest generation;
  generation.operation = "generation";

  struct Case {
    const char* name;
    std::function<WorkspaceRef()> make;
    std::function<void(const WorkspaceRef&)> refuse;
    std::string reason;
    CaptureSubject subject;
  };
  auto osprey = [this] { return hw_ws("1005018001", "osprey-s"); };
  const Case cases[] = {
      {"file", [] { return Workspace::create(nullptr, 3, FileOrigin{"heron", "Heron (demo)", std::nullopt, {}}, 1, 1); },
       front([](Workspace&) {}), kFileText, CaptureSubject::device},
      {"updating", [] { return demo_ws(); }, front([](Workspace& w) { w.capture().set_device_updating(true); }),
       kUpdatingText, CaptureSubject::device},
      {"starting", [] { return demo_ws(); }, front([](Workspace& w) { w.capture().set_device_starting(true); }), kStartingText,
       CaptureSubject::device},
      {"no external trigger input", [this] { return hw_ws("1003250001", "plover"); },
       worker(with_trigger({}, TriggerDefDesc{TriggerDefDesc::Ext{"rising", "50ohm"}})),
       "The Plover has no external trigger input. Choose a trigger on one of its channels.", CaptureSubject::trigger},
      {"trigger channel without probe", osprey, worker(with_trigger(edge(9), edge(0), "a_then_b"), q710_on_a),
       "The trigger can only fire on CH B1, and its probe is not connected. That channel will never change, so the "
       "capture would stay armed forever. Connect the missing probe, or point the trigger at a channel whose probe is "
       "present.",
       CaptureSubject::trigger},
      {"trigger channels without probe", osprey,
       worker(with_trigger(TriggerDefDesc{TriggerDefDesc::Logic{{0, 9}}}), hw::osprey::ProbeStatus{{255, 255}, {0, 0}}),
       "The trigger can only fire on CH A1, CH B1, and their probe is not connected. Those channels will never "
       "change, so the capture would stay armed forever. Connect the missing probe, or point the trigger at a channel "
       "whose probe is present.",
       CaptureSubject::trigger},
      {"unknown probe", osprey, worker({}, hw::osprey::ProbeStatus{{255, 3}, {0, 1}}),
       "Probe B carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that probe.",
       CaptureSubject::probes},
      {"configured probe differs", osprey, worker(configured, q710_on_a),
       "Probe A is configured as a Q711, but it carries a Q710. Configure it for the probe that is plugged in, or plug "
       "in a Q711.",
       CaptureSubject::probes},
      {"no pull on a Q710", osprey, worker(no_pull, q710_on_a),
       "CH A2, CH A4 asked to run with no input pull, which a Q710 cannot do: one of its two 10 k\xCE\xA9 resistors "
       "is always in circuit. Set those channels to pull up or pull down, or plug in a probe that supports it.",
       CaptureSubject::probes},
      {"clock without probe", osprey, worker(clock, q710_on_a),
       "The sampling clock is read on CH B2, and its probe is not connected. State mode takes a sample on every clock "
       "edge, so this capture would never produce one. Connect the missing probe, or read the clock on a channel "
       "whose probe is present.",
       CaptureSubject::clock},
      {"nothing to generate", [this] { return hw_ws("1003200001", "curlew-4"); }, worker(generation),
       "Nothing to generate: draw a signal on an output channel, copy the capture into it, or add a script builder, "
       "then start the generator.",
       CaptureSubject::device},
  };
  // The drivers are shared by all cases, so the checks on open devices and started captures also
  // cover the cases that ran before.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = k.make();
    Collector c(*ws);
    k.refuse(ws);
    // The refusal and its log line come last (an Osprey open may report first).
    const auto& all = c.all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], capture_refused_message(k.reason, k.subject));
    // The bracketed prefix varies, so the line is compared by its beginning and its end; together
    // with the reason this leaves no room for extra text after it.
    EXPECT_TRUE(all.back().starts_with(R"({"type":"log","line":"[)") &&
                all.back().ends_with("] capture refused: " + k.reason + "\"}"))
        << all.back();
    EXPECT_EQ(c.count("capture_refused"), 1u);
    // Holds for both ways in: capture::start refuses before it announces, and the worker does not
    // announce a start at all.
    EXPECT_EQ(c.count("preparing"), 0u);
    EXPECT_EQ(*drivers->open_devices, 0);
    EXPECT_TRUE(drivers->started.empty());
    EXPECT_FALSE(ws->capture().session());
  }
}

TEST_F(HwFixture, OspreyRecoveryAndSingleEngine) {
  auto ws = hw_ws("1005036001", "osprey-m");
  Collector c(*ws);
  CaptureRequest req;
  TriggerRequest t;
  t.trig_a.kind = TriggerDefDesc::Edge{0, "rising"};
  // The second trigger is there to be ignored: the start must go ahead with A alone and say so in
  // the log.
  t.trig_b.kind = TriggerDefDesc::Steps{};
  req.trigger = t;
  ws->scripts().set_pattern_generator(PatternGeneratorAttachment{.file_name = "pg.js", .name = "pg"});
  EXPECT_EQ(run(ws, 100, std::nullopt, req), CaptureStartResult::started);
  // Sent while the device is being opened, before there is new data, hence generation 0. The same
  // "1/3" appears in the log line.
  EXPECT_NE(c.find(R"({"type":"state","state":"recovering","last_sample":0,"data_gen":0,"detail":"1/3"})"), "");
  EXPECT_NE(c.find("osprey: recovering the USB connection (1/3)"), "");
  EXPECT_NE(c.find("Osprey-M has a single trigger engine: trigger B (sequence) ignored"), "");
  // Stops the test here when no job was passed, as the lines below dereference it.
  ASSERT_TRUE(drivers->osprey_job);
  EXPECT_EQ(drivers->osprey_job->file_name, "pg.js");
  EXPECT_EQ(drivers->osprey_job->context.channel_count, 36u);
  finish_all();
  ASSERT_TRUE(wait_idle(*ws));
}

}  // namespace
}  // namespace quarvel
