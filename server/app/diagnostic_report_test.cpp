/*
 * Checks the report text from its helpers up to whole reports. The helper tests run tables of
 * inputs and exact outputs; the ComposeReport tests write log and crash files into a temporary
 * folder of their own and compare the complete text, so headings, blank lines and order are all
 * fixed by them. A change to any of these has to be made here too.
 */
#include "app/diagnostic_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quarvel::app {
namespace {
namespace fs = std::filesystem;

// A folder for one test: the tag separates tests and the process id separates parallel runs.
// Leftovers of an earlier run are removed first, because a stray crash file would change the
// report.
struct LogsDir {
  fs::path path;
  explicit LogsDir(const std::string& tag) {
    path = fs::temp_directory_path() / ("quarvel-report-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~LogsDir() { fs::remove_all(path); }
  void put(const std::string& name, std::string_view text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

// Turns off the folder, names and secrets steps only; paths are still replaced.
const ReportScrub kNoScrub{};

TEST(TailText, Cases) {
  struct Case {
    std::string text;
    size_t limit;
    std::string want;
  } cases[] = {
      {"", 10, ""},
      {"  \n ", 10, ""},
      {"abc", 0, "…"},
      {"short\n", 10, "short"},
      {"line one\nline two\nline three", 14, "…\nline three"},
      {"line one\nline two", 3, "…\n"},          // the last line is longer than the limit
      {"aaaa\n" + std::string("é") + "bc\nz", 5, "…\nz"},  // start falls inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(tail_text(c.text, c.limit), c.want) << c.text << " / " << c.limit;
}

// The second case shows that matches do not overlap ("aaaa" holds two), the last that a match
// needs no word boundary.
TEST(ReplaceIgnoreCase, Cases) {
  EXPECT_EQ(replace_ignore_case("Hello ALICE and alice", "Alice", "<user>"), "Hello <user> and <user>");
  EXPECT_EQ(replace_ignore_case("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(replace_ignore_case("text", "", "x"), "text");
  EXPECT_EQ(replace_ignore_case("Malice", "alice", "<user>"), "M<user>");
}

TEST(ScrubPaths, Cases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"open C:\\Users\\x\\file.txt failed", "open <path> failed"},
      {"at /home/bob/src/server/app/serve.cpp:12:5 here", "at …/serve.cpp:12:5 here"},
      {"(/var/lib/thing), next", "(<path>), next"},
      {"path=/tmp/a/b.", "path=<path>."},
      {"\\\\server\\share done", "<path> done"},
      {"~/notes/a.txt", "<path>"},
      {"a /single word", "a /single word"},        // one slash only: no path
      {"x/y/z stays", "x/y/z stays"},               // not after a separator
      {"and/or", "and/or"},
      {"'/etc/passwd'", "'<path>'"},
      {"/a/b\u00a0next", "<path>\u00a0next"},         // Unicode white space ends the token
      {"/a/b.cpp", "…/b.cpp"},
      {"/a/b.h:3:1", "<path>"},                     // only our own source files keep their name
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_paths(c.in), c.want) << c.in;
}

// The trailing backslash of the folder must not prevent a match, "PC" is too short to be replaced,
// and the empty secret is skipped. The last path first becomes "~\docs\x.txt", which the path step
// then turns into "<path>".
TEST(ScrubReport, ProfileFolderNamesAndSecrets) {
  ReportScrub s;
  s.profile_folder = "C:\\Users\\Alice\\";
  s.names = {"Alice", "PC", "WORKSTATION9"};
  s.secrets = {"hunter2", ""};
  std::string got = scrub_report_text(
      "home c:/users/alice, host workstation9 user pc in c:\\USERS\\alice\\docs\\x.txt pw hunter2", s);
  EXPECT_EQ(got, "home ~, host <user> user pc in <path> pw <secret>");
}

// The previous log is present but must stay out, as no crash is pending. The status loses its
// trailing white space and the page log loses it at both ends.
TEST(ComposeReport, WithoutCrashRecords) {
  LogsDir d("plain");
  d.put("quarvel.log", "12:00:00.000 started\n12:00:01.000 listening\n");
  d.put("quarvel.prev.log", "old run\n");
  EXPECT_EQ(compose_report(d.path, "status line  \n", "", kNoScrub),
            "status line\n\n[server log]\n12:00:00.000 started\n12:00:01.000 listening");
  EXPECT_EQ(compose_report(d.path, "s", "  page one\npage two ", kNoScrub),
            "s\n\n[server log]\n12:00:00.000 started\n12:00:01.000 listening\n\n[interface]\npage one\npage two");
}

// One pending record is enough to leave out acknowledged ones and to switch to the previous log.
TEST(ComposeReport, PendingRecordsOldestFirstWithThePreviousLog) {
  LogsDir d("pending");
  d.put("20260101-100000.000.crash", "Quarvel server\nwhen: 2026-01-01 10:00:00\nwhat: first\n");
  d.put("20260102-100000.000.crash", "Quarvel server\nwhen: 2026-01-02 10:00:00\nwhat: second\n");
  d.put("20251231-100000.000.crash.seen", "when: old\nwhat: old\n");
  d.put("quarvel.log", "current\n");
  d.put("quarvel.prev.log", "before the crash\n");
  EXPECT_EQ(compose_report(d.path, "s", "", kNoScrub),
            "s\n\n[crash 2026-01-01 10:00:00]\nQuarvel server\nwhen: 2026-01-01 10:00:00\nwhat: first"
            "\n\n[crash 2026-01-02 10:00:00]\nQuarvel server\nwhen: 2026-01-02 10:00:00\nwhat: second"
            "\n\n[server log, end of the run that crashed]\nbefore the crash");
}

// Here the current log is used although a crash section is shown.
TEST(ComposeReport, AfterAcknowledgingOnlyTheNewestSeenRecord) {
  LogsDir d("seen");
  d.put("20260101-100000.000.crash.seen", "when: a\nwhat: a\n");
  d.put("20260102-100000.000.crash.seen", "when: b\nwhat: b\n");
  d.put("quarvel.log", "current\n");
  EXPECT_EQ(compose_report(d.path, "s", "", kNoScrub), "s\n\n[crash b]\nwhen: b\nwhat: b\n\n[server log]\ncurrent");
}

TEST(ComposeReport, LongCrashBodyWithoutLineFeedIsCut) {
  LogsDir d("long");
  d.put("20260101-100000.000.crash", std::string(5000, 'x'));
  // The record has no "when" line, so the heading's time is empty, and no line feed at which its
  // body could be cut.
  EXPECT_EQ(compose_report(d.path, "s", "", kNoScrub), "s\n\n[crash ]\n\n…");
}

TEST(ComposeReport, BudgetsAndTheOverallCut) {
  LogsDir d("budget");
  d.put("quarvel.log", "some log\n");
  // The status alone exceeds the limit, so the log's budget is 0 and the final cut removes its
  // heading as well.
  std::string status(3600, 's');
  std::string got = compose_report(d.path, status, "", kNoScrub);
  EXPECT_EQ(got, std::string(3500, 's') + "\n… cut here");

  // Leaves 436 bytes for the log, which fits whole.
  std::string status2(3000, 's');
  std::string got2 = compose_report(d.path, status2, "", kNoScrub);
  EXPECT_EQ(got2, status2 + "\n\n[server log]\nsome log");

  LogsDir e("nolf");
  // The budget is 3500 - 65 = 3435 bytes, but without a line feed there is no line start to begin
  // at, so only the mark is left.
  e.put("quarvel.log", std::string(10000, 'l'));
  EXPECT_EQ(compose_report(e.path, "s", "", kNoScrub), "s\n\n[server log]\n…\n");
}

TEST(ComposeReport, ScrubsAlsoThePageLog) {
  LogsDir d("scrub");
  d.put("quarvel.log", "saved /home/carol/work/a.quarv\n");
  // The folder becomes "~" before the name is looked for, so both paths end as "<path>", while the
  // name standing alone becomes "<user>".
  ReportScrub s;
  s.profile_folder = "/home/carol";
  s.names = {"carol"};
  std::string got = compose_report(d.path, "s", "carol opened /home/carol/x/y.quarv", s);
  EXPECT_EQ(got, "s\n\n[server log]\nsaved <path>\n\n[interface]\n<user> opened <path>");
}

}  // namespace
}  // namespace quarvel::app
