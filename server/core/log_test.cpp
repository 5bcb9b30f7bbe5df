/*
 * Drives the process-wide logger through its public calls and compares what reaches standard error
 * and the log files. Lines are written by another thread, so checks of written output come after
 * flush_log. The tests share one logger, and the first must meet it before a log file is open.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace quarvel {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The logger is process-wide state, so its whole life is one test.
TEST(Log, ConsoleFirstThenFileWithTimeStamps) {
  char tmpl[] = "/tmp/quarvel-log-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  fs::path logs = root / "logs";

  log_line(false, "before open");
  ASSERT_TRUE(flush_log());
  EXPECT_FALSE(fs::exists(logs));
  EXPECT_EQ(log_path(), fs::path());

  fs::create_directories(logs);
  // Leaves content that can be recognised after open_log has renamed the file.
  std::ofstream(logs / "quarvel.log") << "old run\n";
  auto opened = open_log(logs);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, logs / "quarvel.log");
  EXPECT_EQ(read(logs / "quarvel.prev.log"), "old run\n");

  testing::internal::CaptureStderr();
  log_info("hello {}", 42);
  ASSERT_TRUE(flush_log());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hello 42\n");

  // A second open keeps the first file.
  fs::path other = root / "other";
  ASSERT_TRUE(open_log(other));
  log_line(false, "still first");
  ASSERT_TRUE(flush_log());
  EXPECT_EQ(log_path(), logs / "quarvel.log");
  // read returns an empty string for a missing file too, so this holds whether or not the second
  // open made one.
  EXPECT_EQ(read(other / "quarvel.log"), "");

  std::string text = read(logs / "quarvel.log");
  // The match spans the whole file, so it also proves that "before open" never reached it.
  std::regex line(R"(\d\d:\d\d:\d\d\.\d\d\d hello 42\n\d\d:\d\d:\d\d\.\d\d\d still first\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  fs::remove_all(root);
}

TEST(Log, ALongLineIsCutAtACharacterAndSaysHowMuch) {
  const std::string fits(kMaxLogLineBytes, 'a');
  EXPECT_EQ(bounded_log_line(fits), fits);
  EXPECT_EQ(bounded_log_line(fits + "b"), fits + " … (1 bytes cut)");
  // A three-byte character across the limit goes whole.
  const std::string across = std::string(kMaxLogLineBytes - 1, 'a') + "€";
  // The euro sign would fill bytes 16383 to 16385, past the limit of 16384, so all 3 of its bytes
  // count as cut.
  EXPECT_EQ(bounded_log_line(across), std::string(kMaxLogLineBytes - 1, 'a') + " … (3 bytes cut)");
}

TEST(Log, OpenFailsWhenFolderCannotBeMade) {
  auto r = open_log("/proc/quarvel-no-such/logs");
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace quarvel
