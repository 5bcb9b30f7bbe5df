/*
 * Runs the updater on real folders and archives below a temporary folder and compares whole
 * directory trees before and after. Failed moves are produced through the fault callback, and
 * crashes by a forked child that exits inside that callback. The script route runs small shell
 * installers to check the arguments they get and how their error output is reported. Portable
 * tests start from an old version with leftovers of earlier swaps, so each swap also has to clear
 * those.
 */
#include "desktop/updater/apply.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "desktop/core/test_support.h"
#include "desktop/updater/swap_journal.h"
#include "desktop/updater/test_package.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using testing::PackageEntry;

// Leaves the executable path and the callbacks empty; a portable test has to set at least the
// executable to get past the first refusal.
ApplyContext context_of(InstallKind kind, std::optional<fs::path> prefix = std::nullopt) {
  ApplyContext c;
  c.install = {kind, std::move(prefix)};
  return c;
}
using testing::TempDir;
using Type = PackageEntry::Type;

// Every entry below `root` with its content (files), target (links) or "/".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them; a link to a folder would otherwise
    // be listed as "/".
    if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "/";
    else out[rel] = testing::read_file(it->path());
  }
  return out;
}

// An old installation with one file the new version lacks, a user script under data, a link, and
// remains of earlier swaps.
struct PortableFolder : ::testing::Test {
  PortableFolder() {
    testing::write_file(root / "quarvel", "old program");
    testing::write_file(root / "quarvel-server", "old server");
    testing::write_file(root / "portable.txt", "");
    testing::write_file(root / "obsolete.txt", "only in the old version");
    testing::write_file(root / "data" / "scripts" / "mine.js", "the user's script");
    testing::write_file(root / ".update-old-abc123" / "stale", "left by an earlier run");
    // A journal in the done phase marks the folder beside it as waste, so its stale file must
    // vanish and not be moved back into the root.
    testing::write_file(root / ".update-old-abc123.journal", "done\n");
    testing::write_file(root / ".update-new" / "stale", "left by an earlier run");
    fs::create_symlink("quarvel", root / "quarvel-link");
    testing::write_package(package, {{"quarvel-6.0.20", "", Type::Folder},
                                     {"quarvel-6.0.20/quarvel", "new program", Type::File, 0755},
                                     {"quarvel-6.0.20/quarvel-server", "new server", Type::File, 0755},
                                     {"quarvel-6.0.20/portable.txt", ""},
                                     {"quarvel-6.0.20/share/notes.txt", "6.0.20"},
                                     {"quarvel-6.0.20/data/scripts/mine.js", "must not replace the user's"}});
  }
  // The first swap clears the leftovers for good, so a tree after a rollback can match only
  // without them. The keys are relative paths, so the prefix drops what lies inside those folders
  // too.
  std::map<std::string, std::string> old_tree_without_leftovers() {
    auto t = tree(root);
    std::erase_if(t, [](const auto& kv) { return kv.first.starts_with(".update-"); });
    return t;
  }

  // Declared before root and package, whose initial values are built from it.
  TempDir dir;
  fs::path root = dir.path() / "Quarvel";
  fs::path package = dir.path() / "cache" / "quarvel-6.0.20.tar.gz";
};

TEST_F(PortableFolder, SwapPutsTheNewVersionInPlaceAndKeepsTheDataFolder) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"quarvel-6.0.20/quarvel", "new program", Type::File, 0755},
                                   {"quarvel-6.0.20/quarvel-server", "new server"},
                                   {"quarvel-6.0.20/portable.txt", ""},
                                   {"quarvel-6.0.20/.hidden-config", "kept hidden"},
                                   {"quarvel-6.0.20/share/notes.txt", "6.0.20"},
                                   {"quarvel-6.0.20/data/scripts/mine.js", "must not replace the user's"}});
  ASSERT_EQ(swap_folder(root, package), std::nullopt);
  // obsolete.txt and quarvel-link are gone because the package lacks them, while the hidden file
  // inside the top folder did arrive. Under data the user's script wins over the packaged one, and
  // no .update- entry remains.
  const std::map<std::string, std::string> want = {
      {".hidden-config", "kept hidden"},  {"data", "/"},
      {"data/scripts", "/"},              {"data/scripts/mine.js", "the user's script"},
      {"portable.txt", ""},               {"quarvel", "new program"},
      {"quarvel-server", "new server"},   {"share", "/"},
      {"share/notes.txt", "6.0.20"}};
  EXPECT_EQ(tree(root), want);
}

TEST_F(PortableFolder, APackageOfSeveralTopEntriesIsCopiedWhole) {
  fs::create_directories(package.parent_path());
  // Two visible top entries, so no folder is stripped and lib keeps its place. The package has no
  // portable.txt, so the old one disappears with the rest.
  testing::write_package(package, {{"quarvel", "new program"}, {"lib/libx.so", "x"}});
  ASSERT_EQ(swap_folder(root, package), std::nullopt);
  const std::map<std::string, std::string> want = {{"data", "/"},
                                                   {"data/scripts", "/"},
                                                   {"data/scripts/mine.js", "the user's script"},
                                                   {"lib", "/"},
                                                   {"lib/libx.so", "x"},
                                                   {"quarvel", "new program"}};
  EXPECT_EQ(tree(root), want);
}

// Each fault strikes with a different number of entries already moved. Failing to set aside
// quarvel-server, for example, comes after obsolete.txt, portable.txt, quarvel and quarvel-link
// have left the root, and all four must return.
TEST_F(PortableFolder, ASwapFailingPartWayPutsTheOldFolderBack) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"top/quarvel", "new"}, {"top/quarvel-server", "new"}, {"top/share/a", "a"}});
  const auto before = old_tree_without_leftovers();
  for (std::string step : {"set aside", "put in place"}) {
    for (std::string at : {"quarvel", "quarvel-server", "share"}) {
      // The old version has no share, so this fault would never fire and the swap would succeed.
      if (step == "set aside" && at == "share") continue;
      int seen = 0;
      auto failed = swap_folder(root, package, [&](std::string_view s, const std::string& name) {
        ++seen;
        // The callback is also asked about each "put back" step; returning nothing there lets the
        // rollback itself succeed.
        return s == step && name == at ? std::optional<std::string>("No space left on device") : std::nullopt;
      });
      ASSERT_TRUE(failed.has_value()) << step << " " << at;
      EXPECT_EQ(*failed,
                "the update could not be installed and the previous version was put back: No space left on device");
      EXPECT_GT(seen, 0);
      // The same folder as before, without any of the update's folders.
      EXPECT_EQ(tree(root), before) << step << " " << at;
    }
  }
}

// The new quarvel arrives, quarvel-server fails, and the rollback then deletes the new quarvel but
// may not return the old one. That leaves the root without any quarvel and the only copy in the
// set-aside folder, which therefore must survive.
TEST_F(PortableFolder, WhatCannotBePutBackIsKeptAndNamed) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"top/quarvel", "new"}, {"top/quarvel-server", "new"}});
  auto failed = swap_folder(root, package, [](std::string_view s, const std::string& name) -> std::optional<std::string> {
    if (s == "put in place" && name == "quarvel-server") return "No space left on device";
    if (s == "put back" && name == "quarvel") return "Input/output error";
    return std::nullopt;
  });
  ASSERT_TRUE(failed.has_value());
  fs::path kept;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory() && e.path().filename().string().starts_with(".update-old-")) kept = e.path();
  ASSERT_FALSE(kept.empty()) << "the previous version's folder was deleted";
  EXPECT_EQ(*failed, "the update could not be installed (No space left on device), and putting the previous version "
                     "back failed too: these of its entries are kept in " +
                         kept.string() + ": quarvel. Move them back into " + root.string() +
                         " by hand; nothing was deleted.");
  EXPECT_EQ(testing::read_file(kept / "quarvel"), "old program");
  EXPECT_EQ(testing::read_file(root / "quarvel-server"), "old server");
  // The other entries went back despite the one failure, but the new quarvel must not stay in the
  // place of the old.
  EXPECT_FALSE(fs::exists(root / "quarvel"));

  // The next start puts it back.
  EXPECT_TRUE(undo_interrupted_swaps(root).empty());
  EXPECT_EQ(testing::read_file(root / "quarvel"), "old program");
  EXPECT_FALSE(fs::exists(kept));
}

// A swap cut short by a crash before any step leaves the old version whole
// again after the next start, whichever move it was cut at.
TEST_F(PortableFolder, ASwapCutShortByACrashIsUndoneAtTheNextStart) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"top/quarvel", "new"}, {"top/quarvel-server", "new"}, {"top/share/a", "a"}});
  const auto before = old_tree_without_leftovers();
  // The first cut falls before any entry has moved, with only the working folders and journal
  // written. The third has the whole old version set aside and nothing new in place; the last has
  // two new entries in the root and share still unpacked elsewhere.
  const std::vector<std::pair<std::string, std::string>> cuts = {
      {"set aside", "obsolete.txt"}, {"set aside", "quarvel-server"}, {"put in place", "quarvel"},
      {"put in place", "quarvel-server"}, {"put in place", "share"}};
  for (const auto& [step, at] : cuts) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      swap_folder(root, package, [&](std::string_view s, const std::string& name) -> std::optional<std::string> {
        // _exit ends the child on the spot, so neither the rollback nor the destructor of the
        // temporary folder runs, and the parent finds the disk as a crash would leave it.
        if (s == step && name == at) ::_exit(0);
        return std::nullopt;
      });
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 1 if the swap returns, so a mistyped step or name shows up here and
    // does not pass as a crash.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step << " " << at << ": the cut was not reached";
    // Proves the crash left something to undo; otherwise the equality below would mean nothing.
    EXPECT_NE(tree(root), before) << step << " " << at;
    EXPECT_TRUE(undo_interrupted_swaps(root).empty()) << step << " " << at;
    EXPECT_EQ(tree(root), before) << step << " " << at;
  }
  // A crash after the last move: the new version stays and the old one goes.
  ASSERT_EQ(swap_folder(root, package), std::nullopt);
  const auto updated = tree(root);
  // Built by hand because the callback is not called after the last move, so no cut can land
  // there. The journal's first line is the phase, followed by the incoming names.
  testing::write_file(root / ".update-old-zzz" / "quarvel", "old program");
  testing::write_file(root / ".update-old-zzz.journal", "done\nquarvel\n");
  EXPECT_TRUE(undo_interrupted_swaps(root).empty());
  EXPECT_EQ(tree(root), updated);
}

TEST_F(PortableFolder, AnEscapingPackageIsRefusedAndNothingMoves) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"top/quarvel", "new"}, {"top/../../../outside", "x"}});
  // The refusal comes while unpacking, before any entry is set aside, so the tree must match with
  // the new working folder removed as well.
  const auto before = old_tree_without_leftovers();
  auto failed = swap_folder(root, package);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed,
            "the package holds an entry that would land outside its folder (top/../../../outside); nothing was "
            "installed");
  EXPECT_EQ(tree(root), before);
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "outside"));
}

// The refusal must come before the swap, which deletes the package: the second apply_update uses
// the same archive and could not work otherwise.
TEST_F(PortableFolder, ApplyChecksForAForeignServerAndDeletesThePackage) {
  fs::create_directories(package.parent_path());
  testing::write_package(package, {{"top/quarvel", "new program"}});
  std::vector<fs::path> asked;
  ApplyContext c = context_of(InstallKind::Portable);
  c.executable = root / "quarvel";
  c.server_owned = [] { return false; };
  c.foreign_server_running = [&](const fs::path& f) {
    asked.push_back(f);
    return true;
  };
  auto r = apply_update(c, package);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), kServerInUse);
  // Asked exactly once, about the folder holding the program and not about the program's path.
  EXPECT_EQ(asked, std::vector<fs::path>{root});
  EXPECT_EQ(testing::read_file(root / "quarvel"), "old program");

  // Holding the server ourselves: no check, the swap runs, restart.
  c.server_owned = [] { return true; };
  asked.clear();
  r = apply_update(c, package);
  // The text after << is evaluated only when the assertion fails, so std::get does not throw on
  // success.
  ASSERT_TRUE(std::holds_alternative<UpdateAction>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<UpdateAction>(r), UpdateAction::Restart);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(testing::read_file(root / "quarvel"), "new program");
  EXPECT_FALSE(fs::exists(package));
}

TEST(ApplyUpdate, KindsThatDoNotUpdateHereAndTheServerCheck) {
  const std::vector<std::pair<InstallKind, std::string>> cases = {
      {InstallKind::Nsis, "not Windows"},
      {InstallKind::App, "not macOS"},
      {InstallKind::Unknown, "this installation cannot update itself"},
      {InstallKind::Script, "no install prefix was recorded"}};
  for (const auto& [kind, text] : cases) {
    // The package does not exist; each of these kinds is turned down before the path is looked at.
    auto r = apply_update(context_of(kind), "/nowhere/pkg.tar.gz");
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), text);
  }
  auto r = apply_update(context_of(InstallKind::Portable), "/x/p");
  EXPECT_EQ(std::get<std::string>(r), "the program's own path is not known");

  // This test's own folder runs no quarvel-server.
  TempDir dir;
  EXPECT_FALSE(server_runs_from(dir.path()));
}

// Adds marker files one at a time and asks again after each. A relative prefix is ignored, leaving
// the kind unknown, and blanks around an absolute one are trimmed. Once portable.txt is there it
// wins over install-prefix.txt, and no prefix is reported.
TEST(InstallKindDetection, BesideTheProgram) {
  TempDir dir;
  const fs::path exe = dir.path() / "quarvel";
  EXPECT_EQ(detect_install_kind(std::nullopt).kind, InstallKind::Unknown);
  EXPECT_EQ(detect_install_kind(exe).kind, InstallKind::Unknown);
  testing::write_file(dir.path() / "install-prefix.txt", "relative/path\n");
  EXPECT_EQ(detect_install_kind(exe).kind, InstallKind::Unknown);
  testing::write_file(dir.path() / "install-prefix.txt", "  /opt/quarvel\n");
  auto info = detect_install_kind(exe);
  EXPECT_EQ(info.kind, InstallKind::Script);
  EXPECT_EQ(info.prefix, fs::path("/opt/quarvel"));
  testing::write_file(dir.path() / "portable.txt", "");
  info = detect_install_kind(exe);
  EXPECT_EQ(info.kind, InstallKind::Portable);
  EXPECT_EQ(info.prefix, std::nullopt);
  EXPECT_EQ(install_kind_name(InstallKind::Portable), "portable");
}

struct ScriptKind : ::testing::Test {
  // Rewrites the package on each call, so one test can try several installers in turn. Without the
  // installer the archive is still valid but holds only the program.
  std::variant<UpdateAction, std::string> install(const std::string& script, bool with_installer = true) {
    std::vector<PackageEntry> entries = {{"quarvel-6.0.20/quarvel", "new program"}};
    if (with_installer) entries.push_back({"quarvel-6.0.20/install.sh", script, Type::File, 0755});
    testing::write_package(package, entries);
    return apply_update(context_of(InstallKind::Script, prefix), package);
  }
  TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  fs::path package = dir.path() / "cache" / "quarvel-6.0.20.tar.gz";
  ScriptKind() { fs::create_directories(package.parent_path()); }
};

TEST_F(ScriptKind, RunsTheInstallerWithThePrefix) {
  // set -e turns a wrong second argument into a failed install. The script finds quarvel beside
  // itself, which holds only if the top folder was stripped.
  auto r = install(
      "set -e\nhere=$(dirname \"$0\")\np=${1#--prefix=}\n[ \"$2\" = --yes ]\nmkdir -p \"$p/bin\"\n"
      "cp \"$here/quarvel\" \"$p/bin/quarvel\"\n");
  ASSERT_TRUE(std::holds_alternative<UpdateAction>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<UpdateAction>(r), UpdateAction::Restart);
  EXPECT_EQ(testing::read_file(prefix / "bin" / "quarvel"), "new program");
  // The unpacked folder is gone again; the package stays.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(package.parent_path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"quarvel-6.0.20.tar.gz"});
}

TEST_F(ScriptKind, InstallerFailuresAndTheirTexts) {
  auto r = install("for i in 1 2 3 4 5 6; do echo \"line $i\" >&2; done\necho ' ' >&2\nexit 3\n");
  EXPECT_EQ(std::get<std::string>(r), "the installer stopped with exit code: 3:\nline 3\nline 4\nline 5\nline 6");
  // The carriage return after "one" is dropped when the lines are split, the one after "two" by
  // the trimming.
  r = install("printf 'one\\r\\ntwo\\r\\n' >&2\nexit 1\n");
  EXPECT_EQ(std::get<std::string>(r), "the installer stopped with exit code: 1:\none\ntwo");
  // With no error output the text ends after the status, without a colon.
  r = install("exit 2\n");
  EXPECT_EQ(std::get<std::string>(r), "the installer stopped with exit code: 2");
  r = install("", false);
  EXPECT_EQ(std::get<std::string>(r), "the archive carries no install.sh");
  // The message is the one from the package check, which fails before tar is started.
  testing::write_file(package, "not an archive, not even close to one, but long enough to look at it");
  r = apply_update(context_of(InstallKind::Script, prefix), package);
  EXPECT_TRUE(std::get<std::string>(r).starts_with("the package could not be read: ")) << std::get<std::string>(r);
  // Escaping once the top folder is stripped: tar never sees it.
  testing::write_package(package, {{"top/install.sh", "exit 0"}, {"top/link", "../../x", Type::Symlink}});
  r = apply_update(context_of(InstallKind::Script, prefix), package);
  EXPECT_EQ(std::get<std::string>(r),
            "the package holds an entry that would land outside its folder (top/link); nothing was installed");
}

}  // namespace
}  // namespace quarvel::desktop
