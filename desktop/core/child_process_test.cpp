/*
 * Runs ChildProcess against real programs such as sh, sleep and true to check argument passing,
 * closed descriptors, start failures, exit statuses and the tie to the parent's life. Tests that
 * need a status spawn, wait for the pid to end and only then call try_wait, which does not block
 * and gives none for a running child. The waiting helper must leave the child unreaped, or
 * try_wait would have no status to collect.
 */
#include "desktop/core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {

TEST(ExitStatus, Texts) {
  EXPECT_EQ(describe(ExitedWithCode{3}), "exit code: 3");
  EXPECT_EQ(describe(ExitedWithCode{0}), "exit code: 0");
  // The top bit decides the form: 0xC0000005 has it and is shown in hex, while 0x7FFFFFFF, the
  // largest value without it, stays decimal.
  EXPECT_EQ(describe(ExitedWithCode{0xC0000005u}), "exit code: 0xc0000005");
  EXPECT_EQ(describe(ExitedWithCode{0x7FFFFFFFu}), "exit code: 2147483647");
  EXPECT_EQ(describe(KilledBySignal{9}), "signal: 9 (SIGKILL)");
}

TEST(ChildProcess, ArgumentsAreNotParsedByAShell) {
  testing::TempDir t;
  const auto out = t.path() / "out";
  // With `sh -c`, the argument after the script becomes $0, so the odd text is $1 and the output
  // path $2. Had a shell parsed the arguments, the text would have been split at its blanks and
  // $(x) run.
  auto started = ChildProcess::spawn("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b; $(x) *", out.string()},
                                     environment_with({}));
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(started));
  auto& child = std::get<ChildProcess>(started);
  testing::wait_until_ended(child.pid());
  auto status = child.try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "exit code: 0");
  EXPECT_EQ(testing::read_file(out), "a b; $(x) *");
}

TEST(ChildProcess, InheritsNoDescriptorsAboveTwo) {
  testing::TempDir t;
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Spawn leaves 0 to 2 open, so a lower number would prove nothing.
  ASSERT_GE(leaked, 3);
  const auto out = t.path() / "fds";
  auto started = ChildProcess::spawn("/bin/sh", {"-c", "ls /proc/self/fd > \"$1\"", "sh", out.string()},
                                     environment_with({}));
  ::close(leaked);
  auto& child = std::get<ChildProcess>(started);
  testing::wait_until_ended(child.pid());
  ASSERT_TRUE(child.try_wait());
  // 0, 1, 2, and the one ls opens to read the folder.
  const std::string listing = testing::read_file(out);
  // ls writes one name per line; had `leaked` survived, there would be five.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;
}

TEST(ChildProcess, MissingProgram) {
  // The slash skips the PATH search, so the failure comes from execve in the child and reaches the
  // caller as an errno through the report pipe.
  auto started = ChildProcess::spawn("/nonexistent/quarvel-server", {}, environment_with({}));
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started), "No such file or directory");
}

TEST(ChildProcess, KillAndStatus) {
  auto started = ChildProcess::spawn("/bin/sleep", {"60"}, environment_with({}));
  auto& child = std::get<ChildProcess>(started);
  EXPECT_FALSE(child.try_wait());
  const pid_t pid = child.pid();
  ::kill(pid, SIGKILL);
  testing::wait_until_ended(pid);
  auto status = child.try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "signal: 9 (SIGKILL)");
  child.kill_and_wait();  // already reaped: nothing happens
}

// Three generations take part: this process forks a middle one, which spawns sleep. Killing the
// middle one with SIGKILL gives it no chance to clean up, so only the kernel's parent-death signal
// can end sleep.
TEST(ChildProcess, EndsWhenItsParentIsKilled) {
  // Orphans come to this process, so the grandchild can be watched and reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    auto started = ChildProcess::spawn("sleep", {"60"}, environment_with({}));
    // -1 stands for a failed spawn and is caught by the ASSERT_GT below.
    const pid_t pid = std::holds_alternative<ChildProcess>(started) ? std::get<ChildProcess>(started).pid() : -1;
    if (::write(fds[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
    // Leaving this block would destroy `started`, whose destructor kills the child, and the test
    // would no longer show what it is for.
    for (;;) ::pause();
  }
  ::close(fds[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  ASSERT_GT(child, 0);
  ::kill(parent, SIGKILL);
  int status = 0;
  // Once this returns the middle process is gone and sleep has become a child of this one, so the
  // waitpid below may ask about it.
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  pid_t reaped = 0;
  // waitpid gives 0 while the child still runs; 1000 rounds of 10 ms allow it about ten seconds.
  for (int i = 0; i < 1000 && reaped == 0; ++i) {
    reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Ends the leftover sleep before the assertion below leaves the test.
  if (reaped == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, child) << "the child outlived its killed parent";
  // SIGTERM shows that the death signal ended it; the destructor would have used SIGKILL.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(ChildProcess, FindsAProgramOnPath) {
  auto started = ChildProcess::spawn("true", {}, environment_with({}));
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(started));
  auto& child = std::get<ChildProcess>(started);
  testing::wait_until_ended(child.pid());
  auto status = child.try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(describe(*status), "exit code: 0");
  // Without a slash the name fails in the PATH search, before any fork, yet the text is the same
  // as for a missing path.
  auto missing = ChildProcess::spawn("quarvel-no-such-program", {}, environment_with({}));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "No such file or directory");
}

TEST(ChildProcess, EnvironmentOverridesReplaceByName) {
  setenv("QUARVEL_DATA_DIR", "/old", 1);
  const auto env = environment_with({"QUARVEL_DATA_DIR=/new"});
  // Counting, rather than searching, also catches a duplicate entry.
  EXPECT_EQ(std::count(env.begin(), env.end(), "QUARVEL_DATA_DIR=/new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "QUARVEL_DATA_DIR=/old"), 0);
  unsetenv("QUARVEL_DATA_DIR");
}

}  // namespace
}  // namespace quarvel::desktop
