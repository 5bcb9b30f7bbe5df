#include "desktop/core/supervisor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "desktop/core/loopback.h"
#include "desktop/core/supervisor_harness.h"
#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
using namespace std::chrono_literals;
using testing::eventually;
using testing::Harness;

using Lines = std::vector<std::string>;

TEST(Supervisor, StartsTheServerWithItsCommandLineAndEnvironment) {
  Harness h;
  h.sup().tick();
  auto snap = h.sup().snapshot();
  EXPECT_TRUE(snap.owned);
  EXPECT_EQ(snap.state, SupervisorState::Supervising);
  h.wait_answering();
  h.tick_after(1s);
  EXPECT_EQ(h.sup().snapshot().child_pid, snap.child_pid);
  ASSERT_EQ(h.starts_reaching(1), 1u);
  // pid, descriptors above 2 inherited, data folder.
  EXPECT_EQ(h.starts()[0], std::to_string(*snap.child_pid) + " 0 " + h.data().string());
  EXPECT_EQ(h.take_lines(), Lines{});
}

TEST(Supervisor, KilledServerIsRestartedWithOneCrashRecord) {
  Harness h;
  h.sup().tick();
  h.wait_answering();
  const pid_t first = *h.sup().snapshot().child_pid;
  ::kill(first, SIGKILL);
  testing::wait_until_ended(first);
  h.tick_after(5s);
  EXPECT_EQ(h.take_lines(), Lines{"server: unexpected exit (signal: 9 (SIGKILL)), restarting"});
  const auto records = h.crash_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "exited unexpectedly (signal: 9 (SIGKILL)), with no panic behind it");
  // Neither the user's name nor the home folder is written.
  if (const char* home = getenv("HOME")) {
    EXPECT_EQ(records[0].find(home), std::string::npos);
  }
  const auto snap = h.sup().snapshot();
  EXPECT_TRUE(snap.owned);
  EXPECT_NE(snap.child_pid, first);
  EXPECT_EQ(h.starts_reaching(2), 2u);
}

TEST(Supervisor, CleanExitLeavesNoCrashRecord) {
  Harness h;
  h.mode("exit 0");
  h.sup().tick();
  h.wait_child_ended();
  h.mode("answer");
  h.tick_after(5s);
  EXPECT_EQ(h.take_lines(), Lines{"server: unexpected exit (exit code: 0), restarting"});
  EXPECT_TRUE(h.crash_records().empty());
  EXPECT_TRUE(h.sup().snapshot().owned);
}

// The server exits while something else holds its port: no restart.
void exit_into_a_taken_port(Harness& h) {
  h.mode("exit 3");
  h.sup().tick();
  h.wait_child_ended();
  h.tick_after(1s);
  EXPECT_EQ(h.take_lines(), Lines{"server: port " + std::to_string(h.port()) + " is taken, not restarting"});
}

// The holder has let go: the next tick starts the server again.
void start_once_the_port_is_free(Harness& h) {
  h.mode("answer");
  h.tick_after(1s);
  EXPECT_EQ(h.take_lines(), Lines{"server: the port is free again, starting"});
  EXPECT_EQ(h.sup().snapshot().state, SupervisorState::Supervising);
}

TEST(Supervisor, PortTakenWaitsUntilThePortIsFree) {
  Harness h;
  // Something that is not our server holds the port: it accepts, never answers.
  const int holder = testing::bind_loopback(h.port());
  ASSERT_GE(holder, 0);
  ASSERT_EQ(listen(holder, 64), 0);

  exit_into_a_taken_port(h);
  EXPECT_EQ(h.sup().snapshot().state, SupervisorState::PortTaken);
  EXPECT_FALSE(h.sup().snapshot().owned);
  EXPECT_EQ(blocked_text(h.sup().snapshot().state), "port_taken");
  for (int i = 0; i < 10; ++i) h.tick_after(i < 3 ? 20s : 1s);
  EXPECT_EQ(h.starts_reaching(1), 1u);
  EXPECT_TRUE(h.crash_records().empty());
  // The holder heard one upgrade request from the supervisor, the one before the start, with the
  // fixed key; while the port is taken the supervisor only tries to bind, and sends it nothing.
  ASSERT_EQ(fcntl(holder, F_SETFL, O_NONBLOCK), 0);
  std::vector<std::string> heard;
  for (int c; (c = accept(holder, nullptr, nullptr)) >= 0; close(c)) {
    char buf[512];
    const ssize_t n = recv(c, buf, sizeof buf, 0);
    heard.emplace_back(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].find("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), std::string::npos) << heard[0];

  close(holder);
  start_once_the_port_is_free(h);
  EXPECT_TRUE(h.sup().snapshot().owned);
  EXPECT_EQ(h.starts_reaching(2), 2u);
}

// A holder that binds the port and accepts nothing: every connection to it
// fails, yet the server cannot listen there.
TEST(Supervisor, PortHeldWithoutListeningStaysTaken) {
  Harness h;
  const int holder = testing::bind_loopback(h.port());
  ASSERT_GE(holder, 0);

  exit_into_a_taken_port(h);
  for (int i = 0; i < 5; ++i) {
    h.tick_after(1s);
    EXPECT_EQ(h.sup().snapshot().state, SupervisorState::PortTaken);
  }
  EXPECT_EQ(h.take_lines(), Lines{});
  EXPECT_EQ(h.starts().size(), 1u);

  close(holder);
  start_once_the_port_is_free(h);
  EXPECT_EQ(h.starts_reaching(2), 2u);
}

// A refused start other than the port's is no crash and no taken port: the
// reason is said, and the tries are spaced like quick exits.
TEST(Supervisor, RefusedStartsSayTheirReason) {
  const struct {
    int code;
    std::string reason;
  } cases[] = {
      {4, "its listen address cannot be read"},
      {5, "it cannot listen on the port"},
      {6, "it cannot keep the connection secret in the data folder"},
      {7, "another Quarvel server uses its data folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Harness h;
    h.mode("exit " + std::to_string(c.code));
    h.sup().tick();
    h.wait_child_ended();
    h.tick_after(1s);
    const std::string line =
        "server: refused to start, " + c.reason + " (exit code: " + std::to_string(c.code) + "), trying again";
    EXPECT_EQ(h.take_lines(), Lines{line});
    EXPECT_EQ(h.sup().snapshot().state, SupervisorState::Supervising);
    EXPECT_FALSE(h.sup().snapshot().owned);
    EXPECT_TRUE(h.crash_records().empty());
    EXPECT_EQ(h.starts().size(), 1u);  // one quick exit: two seconds before the next try
    h.tick_after(1s);
    EXPECT_EQ(h.starts_reaching(2), 2u);
  }
}

TEST(Supervisor, FrozenServerIsKilledThreeTimesThenGivenUp) {
  Harness h;
  h.mode("silent");
  h.sup().tick();
  for (int restart = 1; restart <= 3; ++restart) {
    h.wait_listening();
    for (int probe = 1; probe <= 3; ++probe) h.tick_after(1s);
    EXPECT_EQ(h.starts_reaching(restart), static_cast<size_t>(restart));
    h.tick_after(1s);
    EXPECT_EQ(h.take_lines(), Lines{"server: frozen (no WS answer), killing and restarting"}) << restart;
    EXPECT_EQ(h.starts_reaching(restart + 1), static_cast<size_t>(restart + 1));
  }
  h.wait_listening();
  const pid_t last = *h.sup().snapshot().child_pid;
  for (int probe = 1; probe <= 4; ++probe) h.tick_after(1s);
  EXPECT_EQ(h.take_lines(), Lines{"server: 3 restarts changed nothing, giving up"});
  const auto snap = h.sup().snapshot();
  EXPECT_EQ(snap.state, SupervisorState::Frozen);
  EXPECT_FALSE(snap.owned);
  EXPECT_EQ(::kill(last, 0), -1);  // killed and reaped
  for (int i = 0; i < 5; ++i) h.tick_after(20s);
  EXPECT_EQ(h.starts_reaching(4), 4u);
  const auto records = h.crash_records();
  EXPECT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r, "stopped answering the WebSocket handshake and had to be killed");
  h.sup().forced_restart();
  EXPECT_EQ(h.starts().size(), 4u);
}

TEST(Supervisor, OneAnsweredProbeResetsTheFrozenRestarts) {
  Harness h;
  h.mode("silent");
  h.sup().tick();
  for (int restart = 1; restart <= 3; ++restart) {
    h.wait_listening();
    for (int probe = 1; probe <= 3; ++probe) h.tick_after(1s);
    if (restart == 3) h.mode("answer");  // the server after the third kill answers
    h.tick_after(1s);
  }
  EXPECT_EQ(h.take_lines(), Lines(3, "server: frozen (no WS answer), killing and restarting"));
  h.wait_answering();
  h.tick_after(1s);  // answered: three restarts behind it no longer count
  // That server freezes too (as SIGSTOP freezes it): killed and restarted, not given up.
  ::kill(*h.sup().snapshot().child_pid, SIGSTOP);
  for (int probe = 1; probe <= 4; ++probe) h.tick_after(1s);
  EXPECT_EQ(h.take_lines(), (Lines{"server: frozen (no WS answer), killing and restarting"}));
  EXPECT_EQ(h.sup().snapshot().state, SupervisorState::Supervising);
}

TEST(Supervisor, QuickExitsDelayTheNextStart) {
  Harness h;
  h.mode("exit 1");
  std::vector<int> start_times;
  int t = 0;
  h.sup().tick();
  start_times.push_back(t);
  while (start_times.size() < 6 && t < 120) {
    const auto before = h.sup().snapshot().child_pid;
    if (before) testing::wait_until_ended(*before);
    h.tick_after(1s);
    ++t;
    const auto after = h.sup().snapshot().child_pid;
    if (after && after != before) start_times.push_back(t);
  }
  std::vector<int> gaps;
  for (size_t i = 1; i < start_times.size(); ++i) gaps.push_back(start_times[i] - start_times[i - 1]);
  EXPECT_EQ(gaps, (std::vector<int>{2, 4, 8, 15, 15}));
  EXPECT_EQ(h.crash_records().size(), 5u);
}

TEST(Supervisor, AServerThatRanThreeSecondsIsRestartedAtOnce) {
  Harness h;
  h.mode("exit 1");
  h.sup().tick();
  h.wait_child_ended();
  h.tick_after(1s);  // quick: the next start waits 2 s
  EXPECT_FALSE(h.sup().snapshot().owned);
  h.tick_after(1s);
  ASSERT_TRUE(h.sup().snapshot().owned);
  h.wait_child_ended();
  h.tick_after(3s);  // ran 3 s: not quick, so started in the same tick
  EXPECT_TRUE(h.sup().snapshot().owned);
  EXPECT_EQ(h.starts_reaching(3), 3u);
}

TEST(Supervisor, SomethingAnsweringOnThePortIsLeftAlone) {
  Harness h;
  auto other = ChildProcess::spawn(QUARVEL_FAKE_SERVER, {"--listen", "127.0.0.1:" + std::to_string(h.port())},
                                   environment_with({}));
  h.wait_answering();
  h.sup().tick();
  h.tick_after(1s);
  EXPECT_FALSE(h.sup().snapshot().owned);
  EXPECT_EQ(h.starts_reaching(1), 1u);  // only the other one
  std::get<ChildProcess>(other).kill_and_wait();
  h.tick_after(1s);
  EXPECT_TRUE(h.sup().snapshot().owned);
}

TEST(Supervisor, RemoteTargetRunsNothing) {
  Harness h(/*remote=*/true);
  for (int i = 0; i < 3; ++i) h.tick_after(1s);
  EXPECT_FALSE(h.sup().snapshot().owned);
  EXPECT_TRUE(h.starts().empty());
  h.sup().set_target(false, h.port());
  h.tick_after(1s);
  EXPECT_TRUE(h.sup().snapshot().owned);
  h.sup().set_target(true, h.port());  // a remote choice kills the child
  EXPECT_FALSE(h.sup().snapshot().owned);
}

TEST(Supervisor, SetTargetRetriesAfterGivingUpAndFollowsThePort) {
  Harness h;
  h.mode("exit 3");
  h.sup().tick();
  h.wait_child_ended();
  h.tick_after(1s);
  ASSERT_EQ(h.sup().snapshot().state, SupervisorState::PortTaken);
  h.mode("answer");
  h.sup().set_target(false, h.port());
  EXPECT_EQ(h.sup().snapshot().state, SupervisorState::Supervising);
  h.sup().tick();  // no time passed: the last start was moved 15 s back
  ASSERT_TRUE(h.sup().snapshot().owned);
  h.sup().set_target(false, h.port());  // same port: the child stays
  EXPECT_TRUE(h.sup().snapshot().owned);
  const uint16_t other = free_port(h.port());
  h.sup().set_target(false, other);
  EXPECT_FALSE(h.sup().snapshot().owned);
  EXPECT_EQ(h.sup().snapshot().port, other);
}

// A child started at least 4 s ago whose last probe the supervisor saw fail.
void silent_for_a_while(Harness& h) {
  h.wait_listening();
  h.tick_after(4s);
}

TEST(Supervisor, ForcedRestartAtMostEveryFourSeconds) {
  Harness h;
  h.mode("silent");
  h.sup().forced_restart();  // no child: nothing
  EXPECT_TRUE(h.take_lines().empty());
  h.sup().tick();
  silent_for_a_while(h);
  const auto first = h.sup().snapshot().child_pid;
  h.sup().forced_restart();
  const auto second = h.sup().snapshot().child_pid;
  EXPECT_NE(first, second);
  for (int probe = 1; probe <= 3; ++probe) {
    h.wait_listening();
    h.tick_after(1s);
    h.sup().forced_restart();  // within 4 s of the last forced restart
    EXPECT_EQ(h.sup().snapshot().child_pid, second) << probe;
  }
  h.tick_after(1s);  // the fourth failed probe of `second`: the supervisor's own restart
  EXPECT_EQ(h.take_lines(), (Lines{"server: forced restart (the GUI judged the connection dead)",
                                   "server: frozen (no WS answer), killing and restarting"}));
  const auto third = h.sup().snapshot().child_pid;
  silent_for_a_while(h);
  h.sup().forced_restart();
  EXPECT_NE(h.sup().snapshot().child_pid, third);
  EXPECT_EQ(h.take_lines(), (Lines{"server: forced restart (the GUI judged the connection dead)"}));
}

// The page's judgement does not overrule the supervisor's: a server it hears from, or has just
// started, is left alone.
TEST(Supervisor, ForcedRestartSparesAServerThatAnswersOrWasJustStarted) {
  Harness h;
  h.sup().tick();
  h.wait_answering();
  h.tick_after(5s);  // answered
  const auto answering = h.sup().snapshot().child_pid;
  h.sup().forced_restart();
  EXPECT_EQ(h.sup().snapshot().child_pid, answering);

  Harness frozen;
  frozen.mode("silent");
  frozen.sup().tick();
  for (int probe = 1; probe <= 4; ++probe) {
    frozen.wait_listening();
    frozen.tick_after(1s);
  }
  EXPECT_EQ(frozen.take_lines(), Lines{"server: frozen (no WS answer), killing and restarting"});
  const auto fresh = frozen.sup().snapshot().child_pid;
  frozen.wait_listening();
  frozen.tick_after(1s);  // its first probe failed, but it started a second ago
  frozen.sup().forced_restart();
  EXPECT_EQ(frozen.sup().snapshot().child_pid, fresh);
  EXPECT_EQ(frozen.take_lines(), Lines{});
}

TEST(Supervisor, TicksStartAPeriodApartAndAfterALongTickAtOnce) {
  const Clock::TimePoint t0{std::chrono::seconds(100)};
  EXPECT_EQ(next_tick_at(t0, t0 + 50ms), t0 + 1s);      // a quick look: one period from its start
  EXPECT_EQ(next_tick_at(t0, t0 + 2500ms), t0 + 2500ms);  // a probe that waited 2.5 s: the next at once
}

TEST(Supervisor, FailedStartIsTriedAgainEveryTick) {
  Harness h(false, "/nonexistent/quarvel-server");
  h.sup().tick();
  h.tick_after(1s);
  EXPECT_EQ(h.take_lines(), (Lines{"server not started (/nonexistent/quarvel-server): No such file or directory",
                                   "server not started (/nonexistent/quarvel-server): No such file or directory"}));
  EXPECT_FALSE(h.sup().snapshot().owned);
}

}  // namespace
}  // namespace quarvel::desktop
