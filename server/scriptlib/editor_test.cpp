/*
 * Tests the choice and start of an editor with stub programs in a temporary folder that becomes
 * the whole PATH, so editors installed on the machine do not interfere. A started stub writes down
 * its arguments and open descriptors, and the test waits for that record, because the start itself
 * does not wait for the program.
 */
#include "scriptlib/editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestFolder;

// A stub program that records its arguments and open descriptors.
void write_stub(const TestFolder& bin, const std::string& name, const fs::path& record) {
  // The record is written under a temporary name and then renamed, so once wait_for sees the file
  // it is complete. The interpreter is given by absolute path, as PATH holds just the stub folder.
  bin.write(name, "#!/usr/bin/python3\nimport os, sys\nfds = sorted(os.listdir('/proc/self/fd'))\n"
                  "open('" + record.string() + ".tmp', 'w').write(' '.join(sys.argv[1:]) + '\\n' + ' '.join(fds) + '\\n')\n"
                  "os.rename('" + record.string() + ".tmp', '" + record.string() + "')\n");
  fs::permissions(bin.path() / name, fs::perms::owner_all);
}

// Waits up to 250 * 20 ms = 5 s. If the record does not appear the result is empty, which the
// callers' checks turn into a failure.
std::string wait_for(const fs::path& record) {
  for (int i = 0; i < 250 && !fs::exists(record); ++i) std::this_thread::sleep_for(20ms);
  std::ifstream in(record);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The old PATH is saved before it is replaced and put back at the end of the scope, also when an
// ASSERT leaves the test early. QUARVEL_EDITOR is cleared but not restored.
struct PathScope {
  explicit PathScope(const fs::path& dir) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", dir.c_str(), 1);
    unsetenv("QUARVEL_EDITOR");
  }
  ~PathScope() { setenv("PATH", old.c_str(), 1); }
  std::string old;
};

TEST(Editor, StartsTheEditorOnPathWithOnlyTheStandardDescriptors) {
  TestFolder bin, lib, out;
  const fs::path record = out.path() / "code.txt";
  write_stub(bin, "code", record);
  lib.write("uart.js", "x");
  PathScope path(bin.path());
  ASSERT_EQ(find_vscode(), bin.path() / "code");

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // dup2 leaves close-on-exec off, so the child would inherit this descriptor unless the spawn
  // closes it. The high number keeps it apart from those the stub opens itself.
  const int leaked = dup2(pipe_fds[1], 50);  // inheritable on purpose
  ASSERT_EQ(leaked, 50);
  auto r = open_in_vscode(lib.path() / "uart.js", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  const std::string seen = wait_for(record);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(leaked);
  std::istringstream lines(seen);
  std::string args, fds;
  std::getline(lines, args);
  std::getline(lines, fds);
  EXPECT_EQ(args, (lib.path() / "uart.js").string());
  std::istringstream fd_list(fds);
  std::set<int> open_fds;
  for (std::string f; fd_list >> f;) open_fds.insert(std::stoi(f));
  EXPECT_EQ(open_fds.count(leaked), 0u) << fds;
  // 0-2 and the descriptor the stub's own listing holds.
  EXPECT_LE(open_fds.size(), 4u) << fds;
  EXPECT_TRUE(open_fds.count(0) && open_fds.count(1) && open_fds.count(2)) << fds;
}

TEST(Editor, ClientEditorOnlyWhenKnownHere) {
  TestFolder bin, lib, out;
  write_stub(bin, "code", out.path() / "code.txt");
  lib.write("a.js", "x");
  PathScope path(bin.path());
  // A real program, but neither the one on PATH nor a configured one, so it must be refused.
  auto refused = open_in_vscode(lib.path() / "a.js", "/bin/sh");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "/bin/sh: not an editor known on this machine");
  ASSERT_TRUE(open_in_vscode(lib.path() / "a.js", (bin.path() / "code").string()));
  EXPECT_FALSE(wait_for(out.path() / "code.txt").empty());

  TestFolder other_out;
  write_stub(bin, "myedit", other_out.path() / "mine.txt");
  setenv("QUARVEL_EDITOR", "myedit", 1);
  // "code" is still on PATH and would win by default, so a record from "myedit" proves that the
  // client's choice was followed.
  ASSERT_TRUE(open_in_vscode(lib.path() / "a.js", (bin.path() / "myedit").string()));
  EXPECT_FALSE(wait_for(other_out.path() / "mine.txt").empty());
  unsetenv("QUARVEL_EDITOR");
}

TEST(Editor, FallsBackToXdgOpenAndChecksTheFile) {
  TestFolder bin, lib, out;
  write_stub(bin, "xdg-open", out.path() / "open.txt");
  lib.write("a.js", "x");
  fs::create_directories(lib.path() / "d.js");
  fs::create_symlink(lib.path() / "a.js", lib.path() / "l.js");
  PathScope path(bin.path());
  EXPECT_FALSE(find_vscode());
  // A blank editor counts as no choice. With neither "code" nor a configured editor, the desktop
  // opener is what remains.
  ASSERT_TRUE(open_in_vscode(lib.path() / "a.js", "   "));
  // Compares the start of the record alone, because the descriptor list follows the path.
  EXPECT_EQ(wait_for(out.path() / "open.txt").substr(0, (lib.path() / "a.js").string().size()), (lib.path() / "a.js").string());
  // A missing file, a folder and a link to a valid script all get the same message.
  for (const char* name : {"none.js", "d.js", "l.js"}) {
    auto r = open_in_vscode(lib.path() / name, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (lib.path() / name).string() + " does not exist");
  }
}

}  // namespace
}  // namespace quarvel::scriptlib
