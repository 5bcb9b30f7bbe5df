// Its own program: the log file is opened once per process.
#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace quarvel {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogFile, NeverGrowsPastItsBoundAndLongLinesAreCut) {
  char tmpl[] = "/tmp/quarvel-log-file-XXXXXX";
  const fs::path logs = fs::path(mkdtemp(tmpl)) / "logs";
  constexpr uint64_t kBound = 64 * 1024;
  ASSERT_TRUE(open_log(logs, kBound));

  // A line far beyond the bound of a line (in two-byte characters, so a cut
  // in the middle of one would show) and many ordinary ones.
  std::string huge;
  for (int i = 0; i < 300000; ++i) huge += "é";
  testing::internal::CaptureStderr();
  log_line(false, huge);
  for (int i = 0; i < 5000; ++i) log_info("line {:05} {}", i, std::string(40, 'x'));
  ASSERT_TRUE(flush_log());
  const std::string console = testing::internal::GetCapturedStderr();

  const std::string now = read(logs / "quarvel.log");
  const std::string prev = read(logs / "quarvel.prev.log");
  EXPECT_LE(now.size(), kBound);
  EXPECT_LE(prev.size(), kBound);
  EXPECT_GT(prev.size(), kBound / 2);
  // Each file holds whole lines, the newest last.
  EXPECT_TRUE(now.ends_with("line 04999 " + std::string(40, 'x') + "\n")) << now.substr(now.size() - 80);
  EXPECT_EQ(now.front(), prev.front());  // both begin with a time stamp's first digit
  EXPECT_TRUE(prev.ends_with("\n"));

  // The console got the same cut line: its head, whole characters, and the count.
  const std::string first = console.substr(0, console.find('\n'));
  const std::string tail = " … (" + std::to_string(huge.size() - kMaxLogLineBytes) + " bytes cut)";
  ASSERT_TRUE(first.ends_with(tail)) << first.substr(first.size() - 60);
  EXPECT_EQ(first.size(), kMaxLogLineBytes + tail.size());
  EXPECT_EQ(first.substr(0, kMaxLogLineBytes), huge.substr(0, kMaxLogLineBytes));
  fs::remove_all(logs.parent_path());
}

}  // namespace
}  // namespace quarvel
