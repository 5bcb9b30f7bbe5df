/*
 * Exercises the catalogue on temporary folders holding real files, links and ledgers. Most tests
 * use index, which keeps no state; the cache and the removal of stale grants are tested through
 * scan, where the cache's files_read counter shows whether a script was really opened.
 */
#include "scriptlib/catalogue.h"

#include <gtest/gtest.h>

#include "scriptlib/ledger.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

std::vector<std::string> names(const std::vector<ScriptInfo>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.file_name);
  return out;
}

// Names compare byte by byte, so "Z.js" (0x5A) comes before "a.JS" (0x61). Refused are the bare
// ".js", the other extensions, the folder despite its name, the link to it, and the link that
// leads out of the library.
TEST(Catalogue, ListsScriptsInByteOrderAndSkipsTheRest) {
  TestFolder dir, outside;
  dir.write("b.js", "");
  dir.write("Z.js", "");
  dir.write("a.JS", "");
  dir.write(".hidden.js", "");
  dir.write(".js", "");
  dir.write("notes.txt", "");
  dir.write("ab", "");
  fs::create_directories(dir.path() / "folder.js");
  dir.write("target.js", "t");
  fs::create_symlink(dir.path() / "target.js", dir.path() / "link.js");
  fs::create_symlink(dir.path() / "folder.js", dir.path() / "dirlink.js");
  outside.write("out.js", "o");
  fs::create_symlink(outside.path() / "out.js", dir.path() / "escape.js");
  EXPECT_EQ(names(library::index(dir.path())),
            (std::vector<std::string>{".hidden.js", "Z.js", "a.JS", "b.js", "link.js", "target.js"}));
}

TEST(Catalogue, CreatesMissingFolder) {
  TestFolder dir;
  EXPECT_TRUE(library::index(dir.path() / "x" / "y").empty());
  EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y"));
}

TEST(Catalogue, OriginsModifiedAndGrants) {
  TestFolder dir;
  dir.write("inst.js", "<VERSION>1.0</VERSION>");
  dir.write("own.js", "mine");
  Ledger ledger;
  // The hash is that of the text written above, so the script counts as unmodified until it is
  // rewritten below.
  ledger.entries["inst.js"] = {"https://h/inst.js", "1.0", sha1_hex(sha1_of("<VERSION>1.0</VERSION>"))};
  library::write_ledger(dir.path(), ledger);
  library::write_file_access(dir.path(), FileAccess{{"own.js"}});

  auto list = library::index(dir.path());
  ASSERT_EQ(list.size(), 2u);
  ASSERT_TRUE(list[0].origin);
  EXPECT_EQ(list[0].origin->url, "https://h/inst.js");
  EXPECT_EQ(list[0].origin->version, "1.0");
  EXPECT_FALSE(list[0].origin->modified);
  EXPECT_FALSE(list[0].file_access);
  EXPECT_FALSE(list[1].origin);
  EXPECT_TRUE(list[1].file_access);

  // The ledger is left alone, so its hash no longer fits and the script turns modified. The listed
  // version is now the header's 1.1, not the ledger's 1.0.
  dir.write("inst.js", "<VERSION>1.1</VERSION>");
  list = library::index(dir.path());
  EXPECT_TRUE(list[0].origin->modified);
  EXPECT_EQ(list[0].version, "1.1");
}

// The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. Name and hash both
// come from the repaired text, so the hash differs from that of the raw file.
TEST(Catalogue, InvalidUtf8TextIsRepairedBeforeHashing) {
  TestFolder dir;
  dir.write("bad.js", "<NAME>a\xFF</NAME>");
  auto list = library::index(dir.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "a\xEF\xBF\xBD");
  EXPECT_EQ(list[0].sha1, sha1_of("<NAME>a\xEF\xBF\xBD</NAME>"));
}

TEST(Catalogue, RescanReadsOnlyChangedFiles) {
  TestFolder dir;
  dir.write("a.js", "<NAME>A</NAME>");
  dir.write("b.js", "<NAME>B</NAME>");
  ScanCache cache;
  EXPECT_EQ(library::scan(dir.path(), cache).size(), 2u);
  EXPECT_EQ(cache.files_read, 2u);
  EXPECT_EQ(library::scan(dir.path(), cache).size(), 2u);
  EXPECT_EQ(cache.files_read, 2u);

  // The new text is longer (22 bytes after 14), so the change is seen even if the file time did
  // not move on. One more read makes 2 + 1 = 3; the removed file adds none and loses its cache
  // entry.
  dir.write("b.js", "<NAME>B2 longer</NAME>");
  fs::remove(dir.path() / "a.js");
  auto list = library::scan(dir.path(), cache);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "B2 longer");
  EXPECT_EQ(cache.files_read, 3u);
  EXPECT_EQ(cache.entries.count("a.js"), 0u);

  // Ledger changes show without rereading the script.
  library::write_file_access(dir.path(), FileAccess{{"b.js"}});
  EXPECT_TRUE(library::scan(dir.path(), cache)[0].file_access);
  EXPECT_EQ(cache.files_read, 3u);
}

TEST(Catalogue, ScanDropsGrantsOfVanishedFiles) {
  TestFolder dir;
  dir.write("kept.js", "k");
  library::write_file_access(dir.path(), FileAccess{{"gone.js", "kept.js"}});
  ScanCache cache;
  auto list = library::scan(dir.path(), cache);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].file_access);
  // Reads the ledger back from disk, since the grant must be gone there and not just absent from
  // the list.
  EXPECT_EQ(library::read_file_access(dir.path()).granted, (std::set<std::string>{"kept.js"}));
}

}  // namespace
}  // namespace quarvel::scriptlib
