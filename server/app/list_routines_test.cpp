/*
 * Exercises the list builders with small literal inputs and, for the directory listing, with real
 * files in a temporary folder. Each folder test clears its folder, fills it, compares the names
 * found, and removes it again. Expected values are full lists, so a surplus or lost element fails
 * as well as a wrong one.
 */
#include "app/list_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace quarvel::app {
namespace {
namespace fs = std::filesystem;

TEST(ListRoutines, FilesWithExtension) {
  // The process id keeps test processes running at the same time apart; remove_all clears what an
  // earlier run with the same id may have left.
  fs::path dir = fs::temp_directory_path() / ("quarvel-list-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Near misses surround the matches: a longer extension, another one after it, other letter case,
  // no dot, and a name that is not UTF-8. ".crash" consists of the suffix alone and still counts.
  for (const char* name : {"a.crash", "crash.seen", "x.crashraw", "b.crash.seen", "c.CRASH", "crash", ".crash",
                           "d.crash", "bad\xFF.crash"})
    std::ofstream(dir / name) << "x";
  std::vector<std::string> got;
  for (const auto& p : files_with_extension(dir, "crash")) got.push_back(p.filename().string());
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{".crash", "a.crash", "d.crash"}));

  std::vector<std::string> seen;
  for (const auto& p : files_with_extension(dir, "crash.seen")) seen.push_back(p.filename().string());
  // "crash.seen" is left out because it lacks the leading dot of ".crash.seen". With a single
  // match no sorting is needed.
  EXPECT_EQ(seen, (std::vector<std::string>{"b.crash.seen"}));

  EXPECT_TRUE(files_with_extension(dir / "missing", "crash").empty());
  fs::remove_all(dir);
}

// Only names are read: an entry that cannot be opened or followed is listed
// like any other, and the entries after it are listed too.
TEST(ListRoutines, FilesWithExtensionListsEntriesItCannotOpen) {
  fs::path dir = fs::temp_directory_path() / ("quarvel-list-locked-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sealed.crash");
  for (const char* name : {"a.crash", "locked.crash", "z.crash"}) std::ofstream(dir / name) << "x";
  fs::permissions(dir / "locked.crash", fs::perms::none);
  fs::permissions(dir / "sealed.crash", fs::perms::none);
  // The link's target does not exist, so following the entry would fail although its name can be
  // listed.
  fs::create_symlink(dir / "missing", dir / "gone.crash");
  std::vector<std::string> got;
  for (const auto& p : files_with_extension(dir, "crash")) got.push_back(p.filename().string());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a.crash", "gone.crash", "locked.crash", "sealed.crash", "z.crash"}));
  // remove_all may have to open this directory to empty it, and this overload throws on failure.
  // The locked plain file needs no such step, as deleting it depends on its parent's permissions.
  fs::permissions(dir / "sealed.crash", fs::perms::owner_all);
  fs::remove_all(dir);
}

TEST(ListRoutines, ProbeCodeTexts) {
  // Code 0 is an ordinary code with its own text; 255 alone turns into the dash.
  EXPECT_EQ(probe_code_texts({0, 255, 3}), (std::vector<std::string>{"0", "—", "3"}));
  EXPECT_EQ(probe_code_texts({}), std::vector<std::string>{});
}

TEST(ListRoutines, OnlineEntryForUrl) {
  // Both entries share one URL, so the result shows that the earlier one is taken.
  OnlineScript uart{"UART", "2", "me", "https://x/s/uart.js", "d", "h", "r"};
  OnlineScript uart_again{"UART copy", "3", "", "https://x/s/uart.js", "", "", ""};
  auto got = online_entry_for_url({"https://x/s/uart.js", "https://y/spi.js", "plain", "https://z/dir/"},
                                  {uart, uart_again});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], uart);
  EXPECT_EQ(got[1], (OnlineScript{"spi.js", "", "", "https://y/spi.js", "", "", ""}));
  EXPECT_EQ(got[2], (OnlineScript{"plain", "", "", "plain", "", "", ""}));
  EXPECT_EQ(got[3], (OnlineScript{"", "", "", "https://z/dir/", "", "", ""}));
}

TEST(ListRoutines, AutosavePathsAndInstallFailures) {
  EXPECT_EQ(autosave_paths({{"/a/ws-1.quarv", "Heron", "t1", 5}, {"/a/ws-2.quarv", "", "", 0}}),
            (std::vector<std::string>{"/a/ws-1.quarv", "/a/ws-2.quarv"}));
  // Empty parts are not dropped: a pair of empty strings still yields the separator.
  EXPECT_EQ(describe_install_failures({{"uart.js", "HTTP 404"}, {"", ""}}),
            (std::vector<std::string>{"uart.js: HTTP 404", ": "}));
}

}  // namespace
}  // namespace quarvel::app
