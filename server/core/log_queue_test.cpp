#include "core/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quarvel {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Its own program: it puts a pipe in place of standard error.
TEST(LogQueue, AStalledConsoleNeitherBlocksCallersNorLosesTheCount) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(flush_log());
  const int saved_stderr = ::dup(2);
  ASSERT_GE(saved_stderr, 0);
  ASSERT_EQ(::dup2(fds[1], 2), 2);
  ::close(fds[1]);

  // Nobody reads the pipe yet: the logger's thread stalls on this line,
  // which is larger than the pipe holds (made small: a line is bounded).
  ASSERT_GE(::fcntl(fds[0], F_SETPIPE_SZ, 4096), 0);
  const std::string big(kMaxLogLineBytes, 'b');
  log_line(false, big);
  // Wait until the thread is inside that write: a thread that had not been
  // scheduled yet would take the first queued lines along with it, and the
  // drops would fall in the middle instead of at the end.
  for (int queued = 0; queued == 0;) {
    ASSERT_EQ(::ioctl(fds[0], FIONREAD, &queued), 0);
    if (queued == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The queue holds kLogQueueLines of the rest: the remainder is dropped,
  // and the callers went on all the same.
  const size_t total = 2 * kLogQueueLines + 500;
  for (size_t i = 0; i < total; ++i) log_info("n{}", i);

  std::string console;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) console.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(flush_log());
  log_line(false, "after");
  EXPECT_TRUE(flush_log());
  ASSERT_EQ(::dup2(saved_stderr, 2), 2);  // closes the pipe's last writing end
  ::close(saved_stderr);
  reader.join();
  ::close(fds[0]);

  const auto lines = lines_of(console);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), big);
  EXPECT_EQ(lines.back(), "after");
  // The lines that got through are the first ones, in order, then the count
  // of the dropped ones, just before the first line that found room again.
  const std::string& note = lines[lines.size() - 2];
  const std::string head = "log: ";
  ASSERT_EQ(note.rfind(head, 0), 0u) << note;
  ASSERT_TRUE(note.ends_with(" line(s) dropped, the console or the log file fell behind")) << note;
  const size_t dropped = std::stoul(note.substr(head.size()));
  const size_t kept = lines.size() - 3;
  EXPECT_EQ(kept, kLogQueueLines);
  EXPECT_EQ(kept + dropped, total);
  for (size_t i = 0; i < kept; ++i) ASSERT_EQ(lines[1 + i], fmt::format("n{}", i));
}

}  // namespace
}  // namespace quarvel
