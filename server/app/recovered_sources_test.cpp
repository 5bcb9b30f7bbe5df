/*
 * Checks on a real temporary folder that releasing a workspace deletes the one file remembered for
 * it and leaves other files alone. The containment rule is then checked separately on paths that
 * need not exist.
 */
#include "app/recovered_sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quarvel::app {
namespace {
namespace fs = std::filesystem;

TEST(RecoveredSources, KeptUntilReleasedAndNeverOutsideTheFolder) {
  const fs::path root = fs::temp_directory_path() / ("quarvel-recovered-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "autosave");
  for (const char* name : {"autosave/ws-1.quarv", "autosave/ws-2.quarv", "mine.quarv"}) std::ofstream(root / name) << "x";
  RecoveredSources r;
  r.remember(7, root / "autosave/ws-1.quarv");
  // Starts with the autosave folder as text but normalises to root/mine.quarv, so a plain prefix
  // comparison would delete a file outside the folder.
  r.remember(8, root / "autosave/../mine.quarv");
  r.release(9, root / "autosave");  // nothing remembered
  EXPECT_TRUE(fs::exists(root / "autosave/ws-1.quarv"));
  r.release(7, root / "autosave");
  EXPECT_FALSE(fs::exists(root / "autosave/ws-1.quarv"));
  r.release(8, root / "autosave");
  EXPECT_TRUE(fs::exists(root / "mine.quarv"));
  EXPECT_TRUE(fs::exists(root / "autosave/ws-2.quarv"));
  fs::remove_all(root);
}

TEST(RecoveredSources, LiesInside) {
  EXPECT_TRUE(lies_inside("/d/autosave/ws-1.quarv", "/d/autosave"));
  EXPECT_TRUE(lies_inside("/d/autosave/./x/../ws-1.quarv", "/d/autosave/"));
  EXPECT_FALSE(lies_inside("/d/autosave/../ws-1.quarv", "/d/autosave"));
  // The folder must match as whole path components: "/d/autosave" is also a textual prefix of
  // "/d/autosave-old".
  EXPECT_FALSE(lies_inside("/d/autosave-old/ws-1.quarv", "/d/autosave"));
  EXPECT_FALSE(lies_inside("/d/autosave", "/d/autosave"));
  EXPECT_FALSE(lies_inside("ws-1.quarv", "/d/autosave"));
}

}  // namespace
}  // namespace quarvel::app
