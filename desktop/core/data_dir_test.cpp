/*
 * Checks the folder rule through data_dir_from with explicit inputs, then the two functions that
 * read the environment by setting the variables for real. Those variables belong to the whole test
 * process, so what one test leaves set is seen by the next.
 */
#include "desktop/core/data_dir.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// The executables named here are never created: the rule looks at their parent folder alone, and
// the marker is what differs between the folders.
TEST(DataDir, Rule) {
  TempDir t;
  const fs::path plain = t.path() / "plain" / "quarvel";
  const fs::path marked = t.path() / "marked" / "quarvel";
  const fs::path folder_marked = t.path() / "folder" / "quarvel";
  testing::write_file(t.path() / "marked" / "portable.txt", "");
  fs::create_directories(t.path() / "folder" / "portable.txt");
  const fs::path local = "/home/u/.local/share";
  struct Case {
    const char* what;
    DataDirInputs in;
    fs::path want;
  };
  const Case cases[] = {
      {"variable wins over the marker", {"/d/x", marked, local}, "/d/x"},
      {"variable keeps its trailing blank", {"/d/x ", plain, local}, "/d/x "},
      {"relative variable as set", {"rel", plain, local}, "rel"},
      {"marker beside the program", {std::nullopt, marked, local}, t.path() / "marked" / "data"},
      {"a folder as marker counts", {std::nullopt, folder_marked, local}, t.path() / "folder" / "data"},
      {"local application data", {std::nullopt, plain, local}, local / "Morvane" / "Quarvel-v6"},
      {"no executable", {std::nullopt, std::nullopt, local}, local / "Morvane" / "Quarvel-v6"},
      {"nothing known", {std::nullopt, std::nullopt, std::nullopt}, fs::path(".") / "Morvane" / "Quarvel-v6"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_dir_from(c.in), c.want) << c.what;
}

TEST(DataDir, VariableFilter) {
  struct Case {
    const char* value;
    bool kept;
  };
  // Byte 0xFF can start no UTF-8 sequence. The empty value is set but blank, a different path from
  // the unset variable checked at the end.
  const Case cases[] = {{"/a", true}, {" /a ", true}, {"   ", false}, {"", false}, {"\xff/a", false}};
  for (const auto& c : cases) {
    setenv("QUARVEL_DATA_DIR", c.value, 1);
    auto v = data_dir_env();
    EXPECT_EQ(v.has_value(), c.kept) << c.value;
    if (v) {
      // The value comes back with its blanks, so " /a " must not turn into "/a".
      EXPECT_EQ(*v, c.value);
    }
  }
  unsetenv("QUARVEL_DATA_DIR");
  EXPECT_FALSE(data_dir_env());
}

TEST(DataDir, LocalAppDataFollowsXdg) {
  setenv("XDG_DATA_HOME", "/x/share", 1);
  EXPECT_EQ(local_app_data_folder(), fs::path("/x/share"));
  // A relative value is ignored, so the lookup moves on to HOME.
  setenv("XDG_DATA_HOME", "relative", 1);
  setenv("HOME", "/home/q", 1);
  EXPECT_EQ(local_app_data_folder(), fs::path("/home/q/.local/share"));
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quarvel::desktop
