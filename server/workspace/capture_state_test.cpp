/*
 * Drives the capture controller through scripted sequences and compares its answer, phase, pending
 * stop and session stop after each step. The sequences live in one table, and a single test
 * replays each of them on a new controller. Two further tests cover what the table cannot show:
 * the order of work inside a commit, and the rank of the capture lock against other locks. No
 * device or capture thread is involved; a session's progress is imitated by setting its status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/annotations_service.h"
#include "workspace/capture_config.h"
#include "workspace/capture_state.h"

namespace quarvel {
namespace {

using P = CapturePhase;
using Begin = CaptureController::Begin;
using Open = CaptureController::Open;

// `ends` is no call on the controller: it marks the session's status as done, as a finished
// capture would. `device_ready` undoes `device_starting`.
enum class Ev { start, open, commit, abandon, stop, ends, close, device_starting, device_ready };

struct Step {
  Ev ev;
  // What the step answered: "accepted", "under_way", "closed", "starting",
  // "go", "running", "stopped" (a running session was stopped), "" (nothing).
  std::string answer;
  // Read through view(), which settles the phase first, so a session that has ended already shows
  // as idle here.
  P phase;
  // Whether a stop is still waiting for a commit after the step.
  bool pending = false;
  bool session_stopped = false;  // the current session's stop requested afterwards
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Turns answers into words, so that the table can hold the results of different calls in one
// string field.
std::string text(Begin b) {
  switch (b) {
    case Begin::accepted: return "accepted";
    case Begin::device_updating: return "device_updating";
    case Begin::device_starting: return "starting";
    case Begin::under_way: return "under_way";
    case Begin::closed: return "closed";
  }
  return "?";
}

std::string text(Open o) {
  switch (o) {
    case Open::go: return "go";
    case Open::capture_running: return "running";
    case Open::closed: return "closed";
  }
  return "?";
}

// Each call makes its own status and stop source, so stopping or ending one session leaves the
// others untouched.
CaptureSession fresh_session() {
  return CaptureSession::create({}, std::make_shared<CaptureStatus>(), std::stop_source{});
}

// A row carries the whole expected state, not the change. In the second case the stop answers ""
// because no session runs yet and leaves pending true; the commit then answers "stopped", clears
// pending and leaves the session's stop raised. That flag stays true after the capture ends, since
// a stop request cannot be taken back.
const Case kCases[] = {
    {"start, open, commit, capture ends",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running},
      {Ev::ends, "", P::idle}}},
    {"stop during open stops the session at its commit",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::stop, "", P::opening, true},
      {Ev::commit, "stopped", P::stopping, false, true},
      {Ev::ends, "", P::idle, false, true}}},
    {"stop while preparing is kept for the commit",
     {{Ev::start, "accepted", P::preparing},
      {Ev::stop, "", P::preparing, true},
      {Ev::open, "go", P::opening, true},
      {Ev::commit, "stopped", P::stopping, false, true}}},
    {"stop during sampling",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running},
      {Ev::stop, "stopped", P::stopping, false, true},
      {Ev::stop, "stopped", P::stopping, false, true},
      {Ev::ends, "", P::idle, false, true},
      {Ev::stop, "", P::idle, false, true}}},
    {"back-to-back starts: the second is refused while the first is under way",
     {{Ev::start, "accepted", P::preparing},
      {Ev::start, "under_way", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::start, "under_way", P::opening},
      {Ev::commit, "", P::running},
      {Ev::ends, "", P::idle},
      {Ev::start, "accepted", P::preparing}}},
    {"a start while a capture runs goes back to running",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running},
      {Ev::start, "accepted", P::preparing},
      {Ev::open, "running", P::running},
      {Ev::abandon, "", P::running}}},
    {"failure: nothing started",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::abandon, "", P::idle}}},
    {"a stop aimed at a failed start does not reach the next one",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::stop, "", P::opening, true},
      {Ev::abandon, "", P::idle},
      {Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running}}},
    {"abandon after the commit changes nothing",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running},
      {Ev::abandon, "", P::running}}},
    {"device starting up refuses until ready",
     {{Ev::device_starting, "", P::idle},
      {Ev::start, "starting", P::idle},
      {Ev::device_ready, "", P::idle},
      {Ev::start, "accepted", P::preparing}}},
    {"close during sampling stops for good",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::commit, "", P::running},
      {Ev::close, "stopped", P::stopping, false, true},
      {Ev::start, "closed", P::stopping, false, true},
      {Ev::ends, "", P::idle, false, true},
      {Ev::start, "closed", P::idle, false, true}}},
    {"close during open stops the session at its commit",
     {{Ev::start, "accepted", P::preparing},
      {Ev::open, "go", P::opening},
      {Ev::close, "", P::opening, true},
      {Ev::commit, "stopped", P::stopping, false, true}}},
    {"close while preparing ends the start before it opens",
     {{Ev::start, "accepted", P::preparing},
      {Ev::close, "", P::preparing, true},
      {Ev::open, "closed", P::idle}}},
};

TEST(CaptureController, Transitions) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CaptureController ctl;
    // A copy of the committed session. It shares status and stop state with the controller's, so
    // the test can end the capture and see a stop without asking the controller.
    std::optional<CaptureSession> current;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      SCOPED_TRACE(i);
      std::string answer;
      auto stopped = [&](std::optional<CaptureController::Stopped> s) { answer = s ? "stopped" : ""; };
      switch (st.ev) {
        case Ev::start: answer = text(ctl.begin_start()); break;
        case Ev::open: answer = text(ctl.begin_open()); break;
        case Ev::commit:
          current = fresh_session();
          // Set before the commit, so that the controller finds a running session when view()
          // settles the phase; otherwise it could fall back to idle at once.
          current->status->set_state(CaptureState::sampling);
          stopped(ctl.commit(*current, true, nullptr));
          break;
        case Ev::abandon: ctl.abandon(); break;
        case Ev::stop: stopped(ctl.stop()); break;
        // The controller is not told. The view() below has to discover the end by itself.
        case Ev::ends: current->status->set_state(CaptureState::done); break;
        case Ev::close: stopped(ctl.close()); break;
        case Ev::device_starting: ctl.set_device_starting(true); break;
        case Ev::device_ready: ctl.set_device_starting(false); break;
      }
      EXPECT_EQ(answer, st.answer);
      const auto v = ctl.view();
      // Compared by name so that a failure prints words instead of numbers.
      EXPECT_EQ(capture_phase_name(v.phase), capture_phase_name(st.phase));
      EXPECT_EQ(v.stop_pending, st.pending);
      EXPECT_EQ(ctl.is_capturing(), st.phase != P::idle);
      // Before the first commit there is no session whose stop could be checked.
      if (current) {
        EXPECT_EQ(current->stop.stop_requested(), st.session_stopped);
      }
    }
  }
}

// The commit's own work runs with the session already in place, and the
// data generation rises after it (and not for a generation-only start).
TEST(CaptureController, CommitStoresTheSessionThenRaisesTheGeneration) {
  CaptureController ctl;
  ASSERT_EQ(ctl.begin_start(), Begin::accepted);
  ASSERT_EQ(ctl.begin_open(), Open::go);
  auto s = fresh_session();
  bool seen = false;
  // The callback runs under the capture lock, so it reads the counter through data_gen(), which
  // takes no lock; session() would ask for the lock a second time.
  ctl.commit(s, true, [&] {
    seen = ctl.data_gen() == 0;
  });
  // True needs both: the callback was called, and the counter was still 0 at that moment.
  EXPECT_TRUE(seen);
  auto [now, gen] = ctl.session_and_generation();
  ASSERT_TRUE(now);
  // The same status object, not an equal one: this shows that the slot holds the session just
  // committed.
  EXPECT_EQ(now->status, s.status);
  EXPECT_EQ(gen, 1u);
  // Without this the second begin_open would answer capture_running instead of go.
  s.status->set_state(CaptureState::done);
  ASSERT_EQ(ctl.begin_start(), Begin::accepted);
  ASSERT_EQ(ctl.begin_open(), Open::go);
  // With new_data false the session is replaced but the counter stays at 1, so readers do not take
  // it for fresh data.
  ctl.commit(fresh_session(), false, nullptr);
  EXPECT_EQ(ctl.data_gen(), 1u);
}

// The capture lock is the outermost: its setup may be stored inside it, but
// nothing may reach for the capture while it holds another part.
TEST(CaptureController, LockOrder) {
  CaptureController ctl;
  CaptureConfig config(CaptureGeometry{1, 1});
  ASSERT_EQ(ctl.begin_start(), Begin::accepted);
  ASSERT_EQ(ctl.begin_open(), Open::go);
  // The permitted direction: the configuration is stored while the capture lock is held. The
  // sample rate of 2 read below shows that the callback took effect.
  ctl.commit(fresh_session(), true, [&] { config.commit({2, 2}, {}); });
  EXPECT_EQ(config.geometry().sample_rate, 2u);
#ifndef NDEBUG
  // This style runs the test program again for the child process instead of continuing from a
  // plain fork, which matters when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // What an announcement of the annotations does runs under their lock.
  AnnotationsService annotations([&](std::string) { (void)ctl.session(); });
  // The announcement calls ctl.session() while the annotations lock is held, which is the
  // forbidden direction. The process is expected to die with both lock names in the message, a
  // check this test makes only in builds without NDEBUG.
  EXPECT_DEATH(annotations.announce(), "\"capture\" \\(rank 10\\) taken while \"annotations\"");
#endif
}

}  // namespace
}  // namespace quarvel
