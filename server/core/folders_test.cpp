/*
 * Checks the folder rules against real files in throwaway folders and against made-up inputs. The
 * rules take their inputs as arguments, so the data and library folder tests set no environment
 * variables; only the `env_value` test touches the process environment. The setting tests go
 * through the disk, looking at the result through the reader or as raw bytes, so both the stored
 * text and its parsing are pinned.
 */
#include "core/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quarvel {
namespace {
namespace fs = std::filesystem;
using namespace folder_rules;

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/quarvel-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EnvValue, BlankIsUnsetAndValuesStayUntrimmed) {
  setenv("QUARVEL_TEST_ENV", "   ", 1);
  EXPECT_EQ(env_value("QUARVEL_TEST_ENV"), std::nullopt);
  setenv("QUARVEL_TEST_ENV", " /data", 1);
  EXPECT_EQ(env_value("QUARVEL_TEST_ENV"), " /data");
  // Neither byte can occur in UTF-8, so a variable that is set still reads as unset.
  setenv("QUARVEL_TEST_ENV", "\xff\xfe", 1);
  EXPECT_EQ(env_value("QUARVEL_TEST_ENV"), std::nullopt);
  unsetenv("QUARVEL_TEST_ENV");
  EXPECT_EQ(env_value("QUARVEL_TEST_ENV"), std::nullopt);
}

TEST(DataDir, RulesInOrder) {
  TempDir t;
  fs::path exe = t.path / "bin" / "quarvel-server";
  fs::create_directories(exe.parent_path());
  fs::path appdata = t.path / "appdata";

  // The variable wins over both other inputs, and its leading space stays part of the path.
  EXPECT_EQ(data_dir({" /x", exe, appdata}), fs::path(" /x"));
  // No portable.txt lies beside the executable yet, so the per-user folder decides; without one
  // the base is the current directory.
  EXPECT_EQ(data_dir({std::nullopt, exe, appdata}), appdata / "Morvane" / "Quarvel-v6");
  EXPECT_EQ(data_dir({std::nullopt, std::nullopt, std::nullopt}), fs::path(".") / "Morvane" / "Quarvel-v6");

  fs::create_directory(exe.parent_path() / "portable.txt");  // a folder does not count
  EXPECT_EQ(data_dir({std::nullopt, exe, appdata}), appdata / "Morvane" / "Quarvel-v6");
  fs::remove(exe.parent_path() / "portable.txt");
  // An empty file is enough: its presence puts the data beside the executable, ahead of the
  // per-user folder.
  write_file(exe.parent_path() / "portable.txt", "");
  EXPECT_EQ(data_dir({std::nullopt, exe, appdata}), exe.parent_path() / "data");
}

TEST(ScriptsDir, RulesInOrder) {
  fs::path appdata = "/home/u/.local/share";
  fs::path def = default_data_dir(appdata);
  EXPECT_EQ(scripts_dir({"/env", fs::path("/set"), def, appdata}), fs::path("/env"));
  EXPECT_EQ(scripts_dir({std::nullopt, fs::path("/set"), def, appdata}), fs::path("/set"));
  // A data folder other than the default keeps the library inside itself.
  EXPECT_EQ(scripts_dir({std::nullopt, std::nullopt, "/portable/data", appdata}),
            fs::path("/portable/data/scripts-library-v3"));
  // With the default data folder the library goes under Quarvel, not under the data's own
  // Quarvel-v6.
  EXPECT_EQ(scripts_dir({std::nullopt, std::nullopt, def, appdata}),
            appdata / "Morvane" / "Quarvel" / "scripts-library-v3");
}

TEST(ScriptsDirSetting, ReadTrimsAndIgnoresBlank) {
  TempDir t;
  EXPECT_EQ(read_scripts_dir_setting(t.path), std::nullopt);
  write_file(t.path / "scripts-dir", "\n");
  EXPECT_EQ(read_scripts_dir_setting(t.path), std::nullopt);
  write_file(t.path / "scripts-dir", "  /lib/scripts\r\n");
  EXPECT_EQ(read_scripts_dir_setting(t.path), fs::path("/lib/scripts"));
  write_file(t.path / "scripts-dir", "\xff");
  EXPECT_EQ(read_scripts_dir_setting(t.path), std::nullopt);
}

TEST(ScriptsDirSetting, WriteCreatesFolderAndClearing) {
  TempDir t;
  fs::path data = t.path / "a" / "b";
  ASSERT_TRUE(write_scripts_dir_setting(data, fs::path("/my/lib")));
  EXPECT_EQ(read_scripts_dir_setting(data), fs::path("/my/lib"));
  // Clearing leaves an empty file, which the reader takes as no setting.
  ASSERT_TRUE(write_scripts_dir_setting(data, std::nullopt));
  EXPECT_EQ(fs::file_size(data / "scripts-dir"), 0u);
  EXPECT_EQ(read_scripts_dir_setting(data), std::nullopt);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  // Directory order is unspecified, so the names are sorted to compare.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScriptsDirSetting, WriteReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir t;
  // The old text is longer than the new: overwriting without truncating would leave its tail after
  // "/short".
  write_file(t.path / "scripts-dir", "/a/much/longer/folder/than/the/next/one");
  ASSERT_TRUE(write_scripts_dir_setting(t.path, fs::path("/short")));
  EXPECT_EQ(read_file(t.path / "scripts-dir"), "/short");
  EXPECT_EQ(names_in(t.path), std::vector<std::string>{"scripts-dir"});
}

TEST(ScriptsDirSetting, WriteConvertsTheFolderLossilyToUtf8) {
  TempDir t;
  // FF and FE each become U+FFFD (EF BF BD) while the valid C3 A9 passes unchanged, so the folder
  // read back differs from the one given.
  ASSERT_TRUE(write_scripts_dir_setting(t.path, fs::path("/lib/bad\xFF\xFEname/\xC3\xA9")));
  EXPECT_EQ(read_file(t.path / "scripts-dir"), "/lib/bad\xEF\xBF\xBD\xEF\xBF\xBDname/\xC3\xA9");
  EXPECT_EQ(read_scripts_dir_setting(t.path), fs::path("/lib/bad\xEF\xBF\xBD\xEF\xBF\xBDname/\xC3\xA9"));
}

TEST(ScriptsDirSetting, WriteReturnsTheErrorOfTheStepThatFailed) {
  TempDir t;
  // The data folder cannot be made: a file stands in its way.
  write_file(t.path / "file", "x");
  auto r = write_scripts_dir_setting(t.path / "file" / "data", fs::path("/lib"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::not_a_directory);
  // The setting's name is taken by a folder: the write itself fails, with its
  // own error, and nothing is left behind.
  fs::create_directories(t.path / "data" / "scripts-dir");
  r = write_scripts_dir_setting(t.path / "data", fs::path("/lib"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::is_a_directory);
  EXPECT_EQ(names_in(t.path / "data"), std::vector<std::string>{"scripts-dir"});
}

}  // namespace
}  // namespace quarvel
