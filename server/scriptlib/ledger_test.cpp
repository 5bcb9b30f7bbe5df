/*
 * Checks the exact text of both ledger files, how damaged or unusual input is read, and that
 * locked updates from several threads add up. Expected files are compared byte for byte, so a
 * change to the layout shows here.
 */
#include "scriptlib/ledger.h"

#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

TEST(Ledger, RoundTripInTheFileLayout) {
  TestFolder dir;
  Ledger ledger;
  ledger.entries["uart.js"] = {"https://h/uart.js", "1.2", std::string(40, 'a')};
  library::write_ledger(dir.path(), ledger);
  EXPECT_EQ(dir.read(".installed.json"),
            "{\n  \"entries\": {\n    \"uart.js\": {\n      \"url\": \"https://h/uart.js\",\n"
            "      \"version\": \"1.2\",\n      \"sha1\": \"" +
                std::string(40, 'a') + "\"\n    }\n  }\n}");
  EXPECT_EQ(library::read_ledger(dir.path()).entries, ledger.entries);
  // The temporary file must be gone once the write is done.
  EXPECT_FALSE(fs::exists(dir.path() / ".installed.json.part"));

  library::write_ledger(dir.path(), Ledger{});
  EXPECT_EQ(dir.read(".installed.json"), "{\n  \"entries\": {}\n}");
}

TEST(Ledger, UnreadableFormsCountAsEmpty) {
  // In order: an empty file, plain text, text after the document, a repeated "entries", an entry
  // without "sha1" beside a complete one, and an array at the top. The fifth shows that one bad
  // entry empties the whole ledger.
  const char* bad[] = {
      "",
      "not json",
      "{\"entries\": {}} x",
      "{\"entries\": {}, \"entries\": {}}",
      "{\"entries\": {\"a.js\": {\"url\": \"u\", \"version\": \"1\"}, \"b.js\": {\"url\": \"u\", \"version\": \"1\", "
      "\"sha1\": \"s\"}}}",
      "[]",
  };
  for (const char* text : bad) {
    TestFolder dir;
    dir.write(".installed.json", text);
    EXPECT_TRUE(library::read_ledger(dir.path()).entries.empty()) << text;
  }
  TestFolder dir;
  dir.write(".installed.json", "{\"other\": 1}");
  EXPECT_TRUE(library::read_ledger(dir.path()).entries.empty());
  // An unknown field in an entry and white space after the document are both tolerated.
  dir.write(".installed.json", "{\"entries\": {\"a.js\": {\"url\": \"u\", \"version\": \"1\", \"sha1\": \"s\", \"x\": 2}}}  \n");
  EXPECT_EQ(library::read_ledger(dir.path()).entries.at("a.js").url, "u");
}

TEST(FileAccessLedger, SortedWithoutDuplicatesAndExactLookup) {
  TestFolder dir;
  // Unsorted and with a duplicate, so reading must both sort and merge.
  dir.write(".file-access.json", "{\"granted\": [\"b.js\", \"a.js\", \"b.js\"]}");
  FileAccess access = library::read_file_access(dir.path());
  EXPECT_EQ(access.granted, (std::set<std::string>{"a.js", "b.js"}));
  library::write_file_access(dir.path(), access);
  EXPECT_EQ(dir.read(".file-access.json"), "{\n  \"granted\": [\n    \"a.js\",\n    \"b.js\"\n  ]\n}");
  EXPECT_TRUE(file_access_granted(dir.path(), "a.js"));
  // Lookup neither folds case nor trims; callers have to pass the name as it is stored.
  EXPECT_FALSE(file_access_granted(dir.path(), "A.js"));
  EXPECT_FALSE(file_access_granted(dir.path(), " a.js"));
  library::write_file_access(dir.path(), FileAccess{});
  EXPECT_EQ(dir.read(".file-access.json"), "{\n  \"granted\": []\n}");
}

TEST(Ledger, LockedReadModifyWriteLosesNoEntry) {
  TestFolder dir;
  std::vector<std::thread> writers;
  // Four threads add 25 entries each under names built from both counters, so exactly 100 must
  // remain.
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Taken anew in each round and held past the write; a lock around the write alone would
        // let a thread store a stale copy over another's entry.
        auto lock = library::lock_ledgers(dir.path());
        Ledger l = library::read_ledger(dir.path());
        l.entries[fmt::format("s{}_{}.js", t, i)] = {"u", "v", "h"};
        library::write_ledger(dir.path(), l);
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(library::read_ledger(dir.path()).entries.size(), 100u);
}

}  // namespace
}  // namespace quarvel::scriptlib
