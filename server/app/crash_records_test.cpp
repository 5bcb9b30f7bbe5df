/*
 * Exercises crash records on real files in temporary folders, first directly and then through the
 * failure hook. The record tests cover import, naming, acknowledgement and summaries, mostly by
 * writing files and listing them again. The hook tests install the hook, let guarded functions
 * fail and read the records left behind. As the hook is process-wide, each of them removes it
 * before checking its results.
 */
#include "app/crash_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/crash_hook.h"
#include "core/catching.h"
#include "core/panic.h"

namespace quarvel::app {
namespace {
namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& tag) {
    path = fs::temp_directory_path() / ("quarvel-crash-" + tag + "-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it.
void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(CrashRecords, ImportTrimsTheRawTextAndDeletesTheRawFile) {
  TempDir d("import");
  put(d.path / "a.crashraw", "  was killed after 4 failed probes\r\n");
  // Neither this name nor the next counts as a raw file: a leading dot starts no extension, and
  // case matters. Both must stay untouched.
  put(d.path / ".crashraw", "hidden");
  put(d.path / "b.CRASHRAW", "capitals");
  import_raw_records(d.path);
  auto records = list_crash_records(d.path, true);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(fs::exists(d.path / "a.crashraw"));
  EXPECT_TRUE(fs::exists(d.path / ".crashraw"));
  EXPECT_TRUE(fs::exists(d.path / "b.CRASHRAW"));
  std::string text = slurp(records[0]);
  auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Quarvel server");
  EXPECT_EQ(lines[1].substr(0, 6), "when: ");
  // 6 characters for "when: " and 19 for a time such as 2026-01-02 03:04:05.
  EXPECT_EQ(lines[1].size(), 6u + 19u);
  EXPECT_EQ(lines[2], "what: the server was killed after 4 failed probes");
  EXPECT_NE(text.find("\n\nWitnessed by the GUI"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(CrashRecords, ManyRecordsInOneMillisecondKeepTheirOwnNamesInOrder) {
  TempDir d("names");
  for (int i = 0; i < 3; ++i) put(d.path / ("r" + std::to_string(i) + ".crashraw"), "x");
  import_raw_records(d.path);
  EXPECT_EQ(list_crash_records(d.path, true).size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(d.path / ("r" + std::to_string(i) + ".crashraw")));

  TempDir e("burst");
  std::vector<fs::path> written;
  // Writes in a tight loop are likely to share a millisecond, which brings the numbered suffixes
  // into play.
  for (int i = 0; i < 20; ++i) {
    auto p = record_crash(e.path, std::to_string(i));
    ASSERT_TRUE(p);
    written.push_back(*p);
  }
  auto listed = list_crash_records(e.path, true);
  ASSERT_EQ(listed, written);  // name order is writing order
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(slurp(listed[i]), std::to_string(i));
  for (const auto& p : listed) EXPECT_TRUE(has_record_extension("crash", p));
}

TEST(CrashRecords, AcknowledgeRenamesEveryPendingRecord) {
  TempDir d("ack");
  ASSERT_TRUE(record_crash(d.path, "when: a\nwhat: one"));
  ASSERT_TRUE(record_crash(d.path, "when: b\nwhat: two"));
  put(d.path / "old.crash.seen", "what: seen");
  EXPECT_EQ(pending_crash_records(d.path).size(), 2u);
  acknowledge_crashes(d.path);
  EXPECT_TRUE(pending_crash_records(d.path).empty());
  // The two renamed records and the one that was already acknowledged.
  EXPECT_EQ(list_crash_records(d.path, false).size(), 3u);
  // A missing folder counts as having no records.
  EXPECT_TRUE(list_crash_records(d.path / "missing", true).empty());
}

TEST(CrashRecords, Summaries) {
  TempDir d("summary");
  // The fourth case has an empty reason, so the search goes on past the "when: " line; the
  // indented "what: second" does not match as a prefix and is taken as plain text. In the last
  // case 400 two-byte characters are cut to 300, which is 600 bytes, so a cut by bytes would fail.
  struct Case {
    std::string text, when, summary;
  } cases[] = {
      {"Quarvel server\nwhen: 2026-01-02 03:04:05\nwhat: it broke\r\n", "2026-01-02 03:04:05", "it broke"},
      {"first line\n\n   the real reason  \nmore", "", "the real reason"},
      {"first line\nwhen: x\n\n  \n", "x", "the server stopped without saying why"},
      {"what: \nwhen: y\n  what: second  ", "y", "what: second"},
      {"", "", "the server stopped without saying why"},
      {"what: " + std::string(500, 'e'), "", std::string(300, 'e')},
      {"what: " + [] { std::string s; for (int i = 0; i < 400; ++i) s += "é"; return s; }(), "",
       [] { std::string s; for (int i = 0; i < 300; ++i) s += "é"; return s; }()},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path p = d.path / (std::to_string(n++) + ".crash");
    put(p, c.text);
    auto e = read_crash_summary(p);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->when, c.when) << c.text;
    EXPECT_EQ(e->summary, c.summary) << c.text;
  }
  // The bytes FF and FE never occur in UTF-8.
  put(d.path / "bad.crash", "what: \xFF\xFE");
  EXPECT_FALSE(read_crash_summary(d.path / "bad.crash"));
  EXPECT_EQ(pending_crash_records(d.path).size(), std::size(cases));  // the unreadable one is left out
}

TEST(CrashHook, AFailureWritesARecordAndTheCallerGoesOn) {
  TempDir d("hook");
  install_crash_hook("1.2.3 (abc 2026-01-01)", d.path);
  // Joined before the next failure, so the order of the three records is fixed. Without the guard,
  // an exception leaving the thread's function would end the process.
  std::thread([] { run_guarded("capture thread", [] { throw std::runtime_error("lost the device"); }); }).join();
  // An int carries no message, so the record says "unknown exception", and the empty name becomes
  // "unnamed".
  run_guarded("", [] { throw 42; });
  // The offset must lead to the line of the panic call, so nothing may come between these two
  // statements.
  const int line = __LINE__ + 1;
  run_guarded("job", [] { panic("broken rule"); });
  remove_crash_hook();
  auto records = list_crash_records(d.path, true);
  ASSERT_EQ(records.size(), 3u);
  auto first = lines_of(slurp(records[0]));
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first[0], "Quarvel server 1.2.3 (abc 2026-01-01)");
  EXPECT_EQ(first[2], "what: panicked in thread 'capture thread' — lost the device");
  EXPECT_EQ(first[3], "");
  // An exception carries no location; a panic says where it was raised.
  EXPECT_EQ(first[4], "panicked at unknown:0:0:");
  EXPECT_EQ(first[5], "lost the device");
  EXPECT_EQ(lines_of(slurp(records[1]))[2], "what: panicked in thread 'unnamed' — unknown exception");
  auto third = lines_of(slurp(records[2]));
  ASSERT_GE(third.size(), 5u);
  EXPECT_EQ(third[4].rfind("panicked at server/app/crash_records_test.cpp:" + std::to_string(line) + ":", 0), 0u)
      << third[4];
}

TEST(CrashHook, AFailureLoopWritesABoundedNumberOfRecords) {
  TempDir d("loop");
  install_crash_hook("v", d.path);
  // Thirty failures against a limit of ten; the count starts at zero because installing the hook
  // resets it.
  for (int i = 0; i < 3 * kCrashRecordsPerMinute; ++i) run_guarded("loop", [] { throw std::runtime_error("again"); });
  remove_crash_hook();
  EXPECT_EQ(list_crash_records(d.path, true).size(), static_cast<size_t>(kCrashRecordsPerMinute));
}

}  // namespace
}  // namespace quarvel::app
