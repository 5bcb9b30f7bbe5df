/*
 * Tests the library replies without a running server, using hand-made usage lists and a temporary
 * folder per test. The refusal cases compare whole error texts, because clients receive them as
 * they are. The folder test goes through one stored setting in sequence: choose, refuse twice,
 * clear. Each step relies on the state left by the one before.
 */
#include "app/script_library_replies.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/folders.h"

namespace quarvel::app {
namespace {

namespace fs = std::filesystem;

// The process id and test name keep tests running side by side apart. The folder is emptied first,
// in case an earlier process with the same id left one behind.
struct LibraryDir {
  LibraryDir() {
    path = fs::temp_directory_path() /
           ("quarvel-libreplies-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~LibraryDir() { fs::remove_all(path); }
  fs::path path;
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(ScriptUsage, CountsInstancesAndWorkspacesInNameOrder) {
  // The third workspace uses no scripts and adds nothing. B.js sorts before a.js because names are
  // ordered by byte value, upper case first.
  const auto usage = count_script_usage({{"a.js", "a.js", "b.js"}, {"a.js"}, {}, {"B.js"}});
  ASSERT_EQ(usage.size(), 3u);
  EXPECT_EQ((std::tuple(usage[0].file_name, usage[0].instances, usage[0].workspaces)), std::tuple("B.js", 1u, 1u));
  EXPECT_EQ((std::tuple(usage[1].file_name, usage[1].instances, usage[1].workspaces)), std::tuple("a.js", 3u, 2u));
  EXPECT_EQ((std::tuple(usage[2].file_name, usage[2].instances, usage[2].workspaces)), std::tuple("b.js", 1u, 1u));
  EXPECT_TRUE(count_script_usage({}).empty());
}

TEST(ScriptDetails, LibraryFileRefusalsAndNeither) {
  LibraryDir lib;
  // The values in the header carry surrounding spaces in one tag only, and the name is expected
  // back trimmed as "UART".
  write(lib.path / "uart.js",
        "/* Protocol meta info:\n<NAME> UART </NAME>\n<VERSION>1.2</VERSION>\n<AUTHOR_NAME>Ann</AUTHOR_NAME>\n*/\n"
        "function on_decode_signals(resume) {}\n");
  const scriptlib::ProxySettings proxy;
  // The file wins over a URL, which is still reported.
  auto m = script_details(4, lib.path, std::string(" uart.js "), std::string("http://127.0.0.1:1/uart.js"), proxy);
  EXPECT_EQ(m.id, 4u);
  ASSERT_TRUE(m.details) << m.error.value_or("");
  EXPECT_FALSE(m.error);
  EXPECT_EQ(m.details->file_name, "uart.js");
  EXPECT_EQ(m.details->path, (lib.path / "uart.js").string());
  EXPECT_EQ(m.details->url, "http://127.0.0.1:1/uart.js");
  EXPECT_EQ(m.details->name, "UART");
  EXPECT_EQ(m.details->version, "1.2");
  EXPECT_EQ(m.details->author, "Ann");
  EXPECT_TRUE(m.details->capabilities.decode);

  struct Case {
    std::optional<std::string> file_name, url;
    std::string error;
  };
  // The first two names are refused by their form and the third only on opening the file. Empty
  // strings behave like absent ones, as the last two rows show.
  const Case cases[] = {
      {"../x.js", std::nullopt, "invalid script file name: ../x.js"},
      {"notes.txt", std::nullopt, "not a .js file: notes.txt"},
      {"gone.js", std::nullopt, "gone.js: No such file or directory"},
      {std::nullopt, std::nullopt, "neither a file name nor a URL"},
      {"", "", "neither a file name nor a URL"},
  };
  for (const auto& c : cases) {
    auto r = script_details(1, lib.path, c.file_name, c.url, proxy);
    EXPECT_FALSE(r.details);
    EXPECT_EQ(r.error.value_or(""), c.error);
  }
}

TEST(SetScriptsDir, StoresChecksAndClears) {
  LibraryDir data;
  ::setenv("QUARVEL_DATA_DIR", data.path.c_str(), 1);
  ::unsetenv("QUARVEL_SCRIPTS_DIR");
  // The data folder variable points at the temporary folder, so the stored choice stays out of the
  // real settings. The chosen path has a space and two missing levels, both of which must be
  // handled.
  const fs::path chosen = data.path / "my scripts" / "lib";
  auto r = set_scripts_dir("  " + chosen.string() + "\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, chosen.string());
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_FALSE(fs::exists(chosen / ".quarvel-write-test"));
  EXPECT_EQ(scripts_dir_setting(), chosen);

  // Refusals leave the stored choice as it was.
  auto relative = set_scripts_dir("scripts");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "the library folder must be an absolute path.");
  write(data.path / "plain", "x");
  // A regular file stands where a parent folder is needed, so creating the folder fails.
  const std::string under_file = (data.path / "plain" / "lib").string();
  auto blocked = set_scripts_dir(under_file);
  ASSERT_FALSE(blocked);
  // Only the prefix is compared, as the rest is the system's own message.
  EXPECT_EQ(blocked.error().rfind(under_file + ": ", 0), 0u) << blocked.error();
  EXPECT_EQ(scripts_dir_setting(), chosen);

  // White space only clears the choice and reports the folder in effect.
  auto cleared = set_scripts_dir("   ");
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(scripts_dir_setting());
  EXPECT_EQ(*cleared, scripts_dir().string());
  EXPECT_EQ(*cleared, (data.path / "scripts-library-v3").string());
}

}  // namespace
}  // namespace quarvel::app
