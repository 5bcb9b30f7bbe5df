/*
 * Drives CaptureStatusLoop by hand against a demo workspace: a test changes the shared
 * CaptureStatus, calls tick() and checks the messages that reached a receiver subscribed to the
 * workspace. tick() returns true while there is more to follow and false once the capture has
 * ended or its session is gone. drain() empties the receiver, so a check sees just what was sent
 * since the last drain.
 */
#include "capture/capture_status_loop.h"

#include <gtest/gtest.h>

#include <regex>

#include "workspace/test_parts.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

struct LoopFixture : ::testing::Test {
  WorkspaceRef ws = Workspace::create(nullptr, 1, DemoDevice{DemoModel::from_id("heron")}, 1000, 1000);
  Workspace::Events::Receiver rx = ws->subscribe();
  CaptureSession session = CaptureSession::create({TrsStore::create()}, std::make_shared<CaptureStatus>(),
                                                  std::stop_source{});
  // Stays bound to the first session's status. A test that replaces `session` has to go through
  // session.status from then on.
  CaptureStatus& st = *session.status;

  LoopFixture() { ws->set_session(session); }

  // Drops the start messages, so that a test sees only what its own ticks send.
  std::unique_ptr<CaptureStatusLoop> loop(bool expects_trigger) {
    auto l = std::make_unique<CaptureStatusLoop>(ws, expects_trigger, session.status);
    l->start();
    drain();
    return l;
  }
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
    return out;
  }
  // Takes the first type found in each message; a message without one is left out.
  static std::vector<std::string> types(const std::vector<std::string>& msgs) {
    std::vector<std::string> out;
    std::smatch m;
    for (const auto& s : msgs)
      if (std::regex_search(s, m, std::regex(R"re("type":"(\w+)")re"))) out.push_back(m[1]);
    return out;
  }
};

TEST_F(LoopFixture, StartMessages) {
  // Built without loop(), which would drain the very messages checked here.
  auto l = std::make_unique<CaptureStatusLoop>(ws, false, session.status);
  l->start();
  auto msgs = drain();
  ASSERT_EQ(types(msgs), (std::vector<std::string>{"capture_config", "state"}));
  EXPECT_EQ(msgs[1], R"({"type":"state","state":"configuring","last_sample":0,"data_gen":0})");
  EXPECT_TRUE(ws->capture().loops_active());
  // Destroying the loop is what clears loops_active, so its lifetime decides how long the
  // workspace counts as busy.
  l.reset();
  EXPECT_FALSE(ws->capture().loops_active());
}

TEST_F(LoopFixture, StraightToDoneInOneTick) {
  auto l = loop(false);
  st.last_sample = 500;
  st.set_state(CaptureState::done);
  // One tick covers the whole jump from configuring to done: it sends the final state and the
  // summary line, then reports the end.
  EXPECT_FALSE(l->tick());
  auto msgs = drain();
  ASSERT_EQ(types(msgs), (std::vector<std::string>{"state", "log"}));
  EXPECT_EQ(msgs[0], R"({"type":"state","state":"done","last_sample":500,"data_gen":0})");
  EXPECT_NE(msgs[1].find("capture done [heron]: 500 samples collected"), std::string::npos);
}

TEST_F(LoopFixture, ByteNineIsAnErrorWithItsText) {
  auto l = loop(false);
  st.fail("usb gone");
  // Written as a raw byte after fail() has stored the text: the loop must report 9 as an error
  // too, detail included.
  st.state = 9;
  EXPECT_FALSE(l->tick());
  auto msgs = drain();
  EXPECT_EQ(msgs[0], R"({"type":"state","state":"error","last_sample":0,"data_gen":0,"detail":"usb gone"})");
  EXPECT_NE(msgs[1].find("capture error [heron]: 0 samples collected"), std::string::npos);
}

TEST_F(LoopFixture, SamplingSendsProgressEveryTick) {
  auto l = loop(false);
  st.set_state(CaptureState::sampling);
  st.last_sample = 10;
  EXPECT_TRUE(l->tick());
  // Nothing has changed since the first tick, yet progress is sent again; the state message is
  // not.
  EXPECT_TRUE(l->tick());
  auto msgs = drain();
  EXPECT_EQ(types(msgs), (std::vector<std::string>{"state", "progress", "progress"}));
  EXPECT_EQ(msgs[2], R"({"type":"progress","last_sample":10,"data_gen":0})");
  EXPECT_EQ(ws->config().trigger_count(), 0u);  // no trigger expected
}

TEST_F(LoopFixture, TriggerCountAndRecomputeWhenLeavingSampling) {
  testing_parts::edit(ws->annotations(), [](Annotations& a) {
    a.markers = {{5, 0}};
    a.measures = {Measure{.id = 4, .kinds = {"freq_avg"}}};
  });
  auto l = loop(true);
  st.set_state(CaptureState::sampling);
  l->tick();
  st.set_state(CaptureState::waiting_trigger);
  // Leaving sampling starts the measure's computation, which is checked before sampling is entered
  // again.
  l->tick();
  const uint64_t computation = testing_parts::peek(ws->annotations(), [](Annotations& a) { return a.measures[0].computation; });
  EXPECT_EQ(computation, 1u);
  st.set_state(CaptureState::sampling);
  l->tick();
  auto msgs = drain();
  std::vector<std::string> counts;
  for (auto& m : msgs)
    if (m.find("trigger_count") != std::string::npos) counts.push_back(m);
  // Each entry into sampling counts as one trigger; the tick in waiting_trigger sends no count.
  EXPECT_EQ(counts, (std::vector<std::string>{R"({"type":"trigger_count","count":1})",
                                              R"({"type":"trigger_count","count":2})"}));
}

TEST_F(LoopFixture, PretriggerOncePerDistinctValue) {
  auto l = loop(false);
  st.set_state(CaptureState::pretrigger);
  st.ms_total = 100;
  st.ms_left = 80;
  l->tick();
  l->tick();
  st.ms_total = 120;  // alone: nothing
  l->tick();
  st.ms_left = 40;
  l->tick();
  st.ms_total = 0;
  l->tick();
  // The total of 0 has ended the phase, so ms_left = 40 is reported again although it was the last
  // value sent.
  st.ms_total = 100;  // a new phase starts from its first value again
  l->tick();
  std::vector<std::string> pre;
  for (auto& m : drain())
    if (m.find("pretrig_progress") != std::string::npos) pre.push_back(m);
  EXPECT_EQ(pre, (std::vector<std::string>{R"({"type":"pretrig_progress","ms_left":80,"ms_total":100})",
                                           R"({"type":"pretrig_progress","ms_left":40,"ms_total":120})",
                                           R"({"type":"pretrig_progress","ms_left":40,"ms_total":100})"}));
}

TEST_F(LoopFixture, TriggerMarkerPlacedMovedAndPlacedAgain) {
  auto l = loop(true);
  st.set_state(CaptureState::sampling);
  st.trigger_sample = 100;
  l->tick();
  l->tick();
  // Drains as it counts, so each call covers only the ticks since the previous one.
  auto count_annotations = [&] {
    size_t n = 0;
    for (auto& m : drain()) n += m.find(R"("type":"annotations")") != std::string::npos;
    return n;
  };
  EXPECT_EQ(count_annotations(), 1u);
  st.trigger_sample = 200;
  l->tick();
  EXPECT_EQ(count_annotations(), 1u);
  testing_parts::peek(ws->annotations(), [](Annotations& a) { EXPECT_EQ(a.markers, (std::vector<Marker>{{200, kTriggerMarkerId}})); });
  // -1 sends nothing, but makes the loop forget the position: the same sample 200 is then
  // announced again below.
  st.trigger_sample = -1;
  l->tick();
  EXPECT_EQ(count_annotations(), 0u);
  st.trigger_sample = 200;
  l->tick();
  EXPECT_EQ(count_annotations(), 1u);
}

TEST_F(LoopFixture, EndWithoutTriggerRemovesTheMarkerOnlyWhenOneWasExpected) {
  auto setup = [&] {
    testing_parts::edit(ws->annotations(), [](Annotations& a) {
      a.markers = {{5, kTriggerMarkerId}, {6, 1}};
      // Measure 1 hangs on the trigger marker and must go with it; measure 2 uses only marker 1
      // and must stay.
      a.measures = {Measure{.id = 1, .marker_a = kTriggerMarkerId, .marker_b = 1}, Measure{.id = 2, .marker_a = 1}};
    });
  };
  setup();
  auto l = loop(false);
  st.set_state(CaptureState::done);
  l->tick();
  testing_parts::peek(ws->annotations(), [](Annotations& a) { EXPECT_EQ(a.markers.size(), 2u); });

  setup();
  // The first session is already done, so the second half needs a fresh one, set in the workspace
  // before its loop starts.
  session = CaptureSession::create({}, std::make_shared<CaptureStatus>(), std::stop_source{});
  ws->set_session(session);
  auto l2 = std::make_unique<CaptureStatusLoop>(ws, true, session.status);
  l2->start();
  drain();
  session.status->set_state(CaptureState::done);
  l2->tick();
  testing_parts::peek(ws->annotations(), [](Annotations& a) {
    EXPECT_EQ(a.markers, (std::vector<Marker>{{6, 1}}));
    ASSERT_EQ(a.measures.size(), 1u);
    EXPECT_EQ(a.measures[0].id, 2u);
  });
  // Then the remaining measure's computation may report as well.
  auto t = types(drain());
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 3), (std::vector<std::string>{"state", "log", "annotations"}));
}

TEST_F(LoopFixture, EndsSilentlyWhenTheSessionIsGoneOrReplaced) {
  auto l = loop(false);
  ws->set_session(std::nullopt);
  EXPECT_FALSE(l->tick());
  EXPECT_TRUE(drain().empty());
  // Shares the stop source with the first session but has its own status, and so must count as
  // another session.
  ws->set_session(CaptureSession::create({}, std::make_shared<CaptureStatus>(), session.stop));
  auto l2 = loop(false);  // follows the first session, which is no longer there
  EXPECT_FALSE(l2->tick());
  EXPECT_TRUE(drain().empty());
}

TEST_F(LoopFixture, PatternGeneratorRunningAndItsHandleAtTheEnd) {
  auto active = std::make_shared<std::atomic<bool>>(true);
  ws->scripts().set_pattern_run(PatternRun{nullptr, active});
  auto l = loop(false);
  l->tick();
  EXPECT_EQ(types(drain()), (std::vector<std::string>{"pattern_generator"}));
  st.set_state(CaptureState::done);
  l->tick();
  auto t = types(drain());
  EXPECT_EQ(t.back(), "pattern_generator");
  // Nothing is left to take, because the loop has already removed the run from the workspace at
  // the end.
  EXPECT_FALSE(ws->scripts().take_pattern_run());
}

}  // namespace
}  // namespace quarvel
