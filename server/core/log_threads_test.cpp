#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quarvel {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Its own program: the logger's file is opened once per process.
TEST(LogThreads, LinesFromManyThreadsStayWhole) {
  char tmpl[] = "/tmp/quarvel-logthreads-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  ASSERT_TRUE(open_log(root));

  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        // Lines of varied length, some far beyond one small write.
        for (int i = 0; i < kLines; ++i)
          log_info("t{} n{} {}", t, i, std::string(static_cast<size_t>(1 + (i * 37) % 5000), 'a' + t));
      });
    }
  }
  ASSERT_TRUE(flush_log());
  const std::string console = testing::internal::GetCapturedStderr();

  std::ifstream in(root / "quarvel.log", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const std::string text = file.str();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');

  // The head is matched by pattern; the long run of letters by hand, since
  // std::regex recurses per repeated character.
  const std::regex file_head(R"(\d\d:\d\d:\d\d\.\d\d\d t(\d) n(\d+))");
  const std::regex console_head(R"(t(\d) n(\d+))");
  auto check = [&](const std::string& what, const std::regex& head) {
    std::set<std::pair<int, int>> seen;
    const auto lines = lines_of(what);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& l : lines) {
      const size_t space = l.rfind(' ');
      ASSERT_NE(space, std::string::npos) << l.substr(0, 80);
      std::smatch m;
      const std::string h = l.substr(0, space);
      ASSERT_TRUE(std::regex_match(h, m, head)) << l.substr(0, 80);
      const int t = std::stoi(m[1]);
      const int i = std::stoi(m[2]);
      // The run belongs wholly to the thread named at the line's start.
      const std::string run = l.substr(space + 1);
      EXPECT_EQ(run, std::string(static_cast<size_t>(1 + (i * 37) % 5000), static_cast<char>('a' + t)));
      EXPECT_TRUE(seen.emplace(t, i).second);
    }
  };
  check(text, file_head);
  check(console, console_head);
  fs::remove_all(root);
}

// Runs after the test above or alone: once the logger's thread has ended,
// lines are written by their callers, so the other test passes either way.
TEST(LogThreads, ShutdownInMidStreamLosesNoLineAndKeepsTheOrder) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) log_info("s{} n{}", t, i);
      });
    }
    shutdown_log();
  }
  shutdown_log();  // a second call does nothing
  log_info("s{} n{}", kThreads, 0);
  EXPECT_TRUE(flush_log());
  const auto lines = lines_of(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 1));
  std::vector<int> next(kThreads + 1, 0);
  const std::regex line(R"(s(\d) n(\d+))");
  for (const auto& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++) << l;
  }
}

}  // namespace
}  // namespace quarvel
