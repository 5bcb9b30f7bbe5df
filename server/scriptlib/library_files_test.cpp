/*
 * Exercises the name rule, the link check and the replacing write against real temporary folders.
 * The ScriptPath cases go through script_path, so they cover checked_script_name and the joined
 * path together. The WriteFileAtomic cases look at the folder afterwards as well as at the result,
 * because a leftover temporary file would not show in the return value.
 */
#include "scriptlib/library_files.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

TEST(ScriptPath, NameRule) {
  TestFolder dir;
  struct Case {
    std::string requested;
    std::string error;  // empty: accepted
  };
  // The NUL case passes explicit lengths, because a plain literal would end at the NUL: 6 bytes
  // for the name, and 26 + 6 = 32 for the message.
  const Case cases[] = {
      {"  uart.js ", ""},
      {"UART.JS", ""},
      {"   ", "empty file name"},
      {"", "empty file name"},
      {".hidden.js", "invalid script file name: .hidden.js"},
      {"a/b.js", "invalid script file name: a/b.js"},
      {"a\\b.js", "invalid script file name: a\\b.js"},
      {"c:x.js", "invalid script file name: c:x.js"},
      {"a..b.js", "invalid script file name: a..b.js"},
      {std::string("a\0b.js", 6), std::string("invalid script file name: a\0b.js", 32)},
      {"a\x01.js", "invalid script file name: a\x01.js"},
      {"tab\tname.js", "invalid script file name: tab\tname.js"},
      {"uart.txt", "not a .js file: uart.txt"},
      {"uart", "not a .js file: uart"},
      {"uart.jsx", "not a .js file: uart.jsx"},
  };
  for (const Case& c : cases) {
    auto p = library::script_path(dir.path(), c.requested);
    if (c.error.empty()) {
      ASSERT_TRUE(p) << c.requested;
      EXPECT_EQ(*p, dir.path() / std::string(quarvel::trim(c.requested)));
    } else {
      ASSERT_FALSE(p) << c.requested;
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

TEST(ScriptPath, LinkLeadingOutOfTheLibraryIsRefused) {
  TestFolder dir, outside;
  outside.write("secret.js", "x");
  fs::create_symlink(outside.path() / "secret.js", dir.path() / "escape.js");
  dir.write("real.js", "y");
  // This link resolves to a file of the same folder, so being a link is not in itself a reason for
  // refusal.
  fs::create_symlink(dir.path() / "real.js", dir.path() / "alias.js");
  auto escape = library::script_path(dir.path(), "escape.js");
  ASSERT_FALSE(escape);
  EXPECT_EQ(escape.error(), "invalid script file name: escape.js");
  EXPECT_TRUE(library::script_path(dir.path(), "alias.js"));
}

TEST(WriteFileAtomic, ReplacesTargetAndLeavesNoPart) {
  TestFolder dir;
  dir.write("a.js", "old");
  ASSERT_TRUE(library::write_file_atomic(dir.path(), "a.js", "new"));
  EXPECT_EQ(dir.read("a.js"), "new");
  EXPECT_FALSE(fs::exists(dir.path() / "a.js.part"));
}

// A link planted at the temporary name is removed, never written through.
TEST(WriteFileAtomic, APlantedPartLinkIsNotFollowed) {
  TestFolder dir, outside;
  outside.write("victim.txt", "precious");
  fs::create_symlink(outside.path() / "victim.txt", dir.path() / "a.js.part");
  ASSERT_TRUE(library::write_file_atomic(dir.path(), "a.js", "new"));
  EXPECT_EQ(outside.read("victim.txt"), "precious");
  EXPECT_EQ(dir.read("a.js"), "new");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "a.js"));
  // symlink_status is needed here: exists on the path alone follows links and would also report a
  // dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "a.js.part")));
}

TEST(WriteFileAtomic, FailedRenameRemovesPart) {
  TestFolder dir;
  // A file cannot be renamed over a directory, so the write succeeds and the failure comes at the
  // last step.
  fs::create_directories(dir.path() / "busy.js" / "inner");
  auto r = library::write_file_atomic(dir.path(), "busy.js", "x");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "busy.js.part"));
}

TEST(WriteFileAtomic, MissingFolderGivesSystemText) {
  TestFolder dir;
  auto r = library::write_file_atomic(dir.path() / "missing", "a.js", "x");
  ASSERT_FALSE(r);
  // Removing the absent ".part" also fails with ENOENT, which is tolerated; this text comes from
  // the open that follows.
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
}  // namespace quarvel::scriptlib
