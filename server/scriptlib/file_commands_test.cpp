/*
 * Runs the library commands on real files in a TestFolder and checks results, exact error texts
 * and what is left on disk. Tests that involve the ledgers write them directly first, then look at
 * the outcome through index or the read functions. Refusals are checked beside the successes,
 * since a refused command must leave existing files as they were.
 */
#include "scriptlib/file_commands.h"

#include <gtest/gtest.h>

#include "scriptlib/catalogue.h"
#include "scriptlib/ledger.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

TEST(CreateScript, NamesAndRefusals) {
  TestFolder dir;
  // Each pair is the requested and the written name: a missing suffix is added, outer spaces go,
  // an upper-case suffix is kept, and a foreign extension gets ".js" after it.
  const std::pair<const char*, const char*> cases[] = {{"uart", "uart.js"}, {" spi.JS ", "spi.JS"}, {"a.txt", "a.txt.js"}};
  for (auto [requested, written] : cases) {
    auto r = library::create_script(dir.path(), {.file_name = requested});
    ASSERT_TRUE(r) << requested;
    EXPECT_EQ(*r, written);
    EXPECT_TRUE(fs::exists(dir.path() / written));
  }
  dir.write("taken.js", "mine");
  auto taken = library::create_script(dir.path(), {.file_name = "taken.js"});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "taken.js already exists");
  // The refusal must come before the write, so the old text survives.
  EXPECT_EQ(dir.read("taken.js"), "mine");
  auto bad = library::create_script(dir.path(), {.file_name = "../up"});
  ASSERT_FALSE(bad);
  // The suffix is added before the name is checked, so the error shows "../up.js" and not the
  // requested "../up".
  EXPECT_EQ(bad.error(), "invalid script file name: ../up.js");
}

TEST(CreateScript, TemplateDefaultsAndSectionOrder) {
  // The doubled suffix must vanish from the default display name, and the description is left out
  // to get the placeholder text. Trigger stays false, so no trigger function may appear.
  library::NewScript r{.file_name = "uart.js.js", .author = " Ann ", .capabilities = {.decode = true, .builder = true}};
  const std::string text = library::script_template(r);
  EXPECT_TRUE(text.starts_with("/* Protocol meta info:\n<NAME> uart </NAME>\n<DESCRIPTION>\nDescribe the protocol here.\n"));
  EXPECT_NE(text.find("<AUTHOR_NAME> Ann </AUTHOR_NAME>"), std::string::npos);
  EXPECT_NE(text.find("<COPYRIGHT> Copyright Ann </COPYRIGHT>"), std::string::npos);
  EXPECT_NE(text.find("Quarvel.gui_add_ch_selector(\"ch\",\"Channel\",\"uart\");"), std::string::npos);
  // The builder section has to precede the decode section.
  EXPECT_LT(text.find("function on_build_signals()"), text.find("function on_decode_signals(resume)"));
  EXPECT_EQ(text.find("on_build_trigger"), std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // The generated text goes back through the header reader, which must find the same name and
  // capabilities in it.
  ScriptInfo info = read_script_header("uart.js", text);
  EXPECT_EQ(info.name, "uart");
  EXPECT_EQ(info.version, "0.0");
  EXPECT_TRUE(info.capabilities.decode);
  EXPECT_TRUE(info.capabilities.builder);
  EXPECT_FALSE(info.capabilities.trigger);
}

TEST(RenameScript, KeepsLedgerEntryDropsGrant) {
  TestFolder dir;
  dir.write("a.js", "x");
  dir.write("other.js", "y");
  // The hash is that of the file's real text "x", which lets the test expect an unmodified origin
  // after the rename.
  library::write_ledger(dir.path(), Ledger{{{"a.js", {"u", "1", sha1_hex(sha1_of("x"))}}}});
  library::write_file_access(dir.path(), FileAccess{{"a.js"}});

  auto onto = library::rename_script(dir.path(), "a.js", "other.js");
  ASSERT_FALSE(onto);
  EXPECT_EQ(onto.error(), "other.js already exists");
  // The target check does not exempt the source itself, so a rename to the same name is refused.
  EXPECT_EQ(library::rename_script(dir.path(), "a.js", "a.js").error(), "a.js already exists");

  // Spaces around both names are dropped, and the ledger entry must still be found under "a.js".
  auto r = library::rename_script(dir.path(), " a.js", " b.js ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "b.js");
  auto list = library::index(dir.path());
  ASSERT_EQ(list[0].file_name, "b.js");
  ASSERT_TRUE(list[0].origin);
  EXPECT_FALSE(list[0].origin->modified);
  EXPECT_FALSE(list[0].file_access);
  // The set must be empty: the grant is gone from the old name and was not carried to the new one.
  EXPECT_TRUE(library::read_file_access(dir.path()).granted.empty());

  auto missing = library::rename_script(dir.path(), "gone.js", "new.js");
  ASSERT_FALSE(missing);
  // A missing source passes the name checks and fails in the rename itself, so the system's
  // message follows the name.
  EXPECT_EQ(missing.error(), "gone.js: No such file or directory");
}

TEST(DuplicateScript, CopyIsLocal) {
  TestFolder dir;
  dir.write("a.js", "x");
  // The hash "h" matches no text; the test asks only whether an origin exists, not whether it is
  // modified.
  library::write_ledger(dir.path(), Ledger{{{"a.js", {"u", "1", "h"}}}});
  auto r = library::duplicate_script(dir.path(), "a.js", "copy.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(dir.read("copy.js"), "x");
  auto list = library::index(dir.path());
  // The original comes first in the index and keeps its origin; the copy comes second and has
  // none.
  EXPECT_TRUE(list[0].origin);
  EXPECT_FALSE(list[1].origin);
  EXPECT_EQ(library::duplicate_script(dir.path(), "a.js", "copy.js").error(), "copy.js already exists");
}

TEST(DeleteScript, RemovesFileAndLedgerEntries) {
  TestFolder dir;
  dir.write("a.js", "x");
  // The entry for keep.js has no file behind it; it shows that only the deleted name leaves the
  // ledger.
  library::write_ledger(dir.path(), Ledger{{{"a.js", {"u", "1", "h"}}, {"keep.js", {"u", "1", "h"}}}});
  library::write_file_access(dir.path(), FileAccess{{"a.js"}});
  ASSERT_TRUE(library::delete_script(dir.path(), "a.js "));
  EXPECT_FALSE(fs::exists(dir.path() / "a.js"));
  EXPECT_EQ(library::read_ledger(dir.path()).entries.count("a.js"), 0u);
  EXPECT_EQ(library::read_ledger(dir.path()).entries.count("keep.js"), 1u);
  EXPECT_TRUE(library::read_file_access(dir.path()).granted.empty());
  // The second delete finds no file and must report that instead of succeeding quietly.
  auto again = library::delete_script(dir.path(), "a.js");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a.js: No such file or directory");
}

TEST(ImportScript, FreeNamesAndRefusals) {
  TestFolder dir;
  // Spaces, line breaks and tabs alone count as an empty script, and nothing is written, so "u.js"
  // is still free for the next import.
  EXPECT_EQ(library::import_script(dir.path(), "u.js", " \n\t").error(), "empty script");
  EXPECT_EQ(*library::import_script(dir.path(), "u", " a "), "u.js");
  // A taken name is no error for an import: numbering starts at 0 and moves on to 1 for the third
  // text.
  EXPECT_EQ(*library::import_script(dir.path(), "u.js", "b"), "u(0).js");
  EXPECT_EQ(*library::import_script(dir.path(), "u.js", "c"), "u(1).js");
  // The first import keeps its outer spaces and is not overwritten by the later ones.
  EXPECT_EQ(dir.read("u.js"), " a ");
  EXPECT_EQ(library::import_script(dir.path(), "x/y.js", "c").error(), "invalid script file name: x/y.js");
}

TEST(FileAccessGrant, GrantAndRevoke) {
  TestFolder dir;
  dir.write("a.js", "x");
  // A directory with a script's name exists but is not a regular file, so it cannot be granted
  // access.
  fs::create_directories(dir.path() / "d.js");
  EXPECT_EQ(library::set_script_file_access(dir.path(), "none.js", true).error(), "none.js is not in the library");
  EXPECT_EQ(library::set_script_file_access(dir.path(), "d.js", true).error(), "d.js is not in the library");
  ASSERT_TRUE(library::set_script_file_access(dir.path(), " a.js", true));
  EXPECT_TRUE(file_access_granted(dir.path(), "a.js"));
  const auto stamp = fs::last_write_time(dir.path() / ".file-access.json");
  ASSERT_TRUE(library::set_script_file_access(dir.path(), "a.js", true));
  // The second grant changes nothing in the set, so the ledger must not be written again and its
  // time stays the same.
  EXPECT_EQ(fs::last_write_time(dir.path() / ".file-access.json"), stamp);
  ASSERT_TRUE(library::set_script_file_access(dir.path(), "a.js", false));
  EXPECT_FALSE(file_access_granted(dir.path(), "a.js"));
}

}  // namespace
}  // namespace quarvel::scriptlib
