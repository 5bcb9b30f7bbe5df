#include "desktop/bridge/dialog_start.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;

TEST(DialogStart, FolderOfTheFileElseTheLastFolderElseHome) {
  testing::TempDir tmp;
  const fs::path home = tmp.path() / "home", work = tmp.path() / "work", last = tmp.path() / "last";
  for (const auto& d : {home, work, last}) fs::create_directories(d);
  testing::write_file(work / "bench.quarv", "x");
  const std::optional<fs::path> none;
  struct Case {
    std::string asked;
    std::optional<fs::path> last;
    fs::path folder;
    std::string name;
  };
  const Case cases[] = {
      // The workspace's file names the folder, whether the file exists yet or not.
      {(work / "bench.quarv").string(), last, work, "bench.quarv"},
      {(work / "new.quarv").string(), last, work, "new.quarv"},
      {work.string(), last, work, ""},
      // A bare name (a workspace never saved) opens in the last folder used.
      {"Egret.quarv", last, last, "Egret.quarv"},
      {"", last, last, ""},
      // Without a last folder, or with one that is gone, the home folder.
      {"Egret.quarv", none, home, "Egret.quarv"},
      {"Egret.quarv", tmp.path() / "gone", home, "Egret.quarv"},
      // A folder that does not exist, or a relative one, is not the working folder.
      {(tmp.path() / "gone" / "a.quarv").string(), last, last, "a.quarv"},
      {"sub/a.quarv", none, home, "a.quarv"},
      {"sub", none, home, "sub"},
      // A last folder given relative would be the working folder's.
      {"a.csv", fs::path("relative"), home, "a.csv"},
  };
  for (const auto& c : cases) {
    const DialogStart got = dialog_start(c.asked, c.last, home);
    EXPECT_EQ(got.folder, c.folder) << c.asked;
    EXPECT_EQ(got.name, c.name) << c.asked;
  }
}

TEST(DialogStart, LastFolderOfAPick) {
  EXPECT_EQ(folder_of_pick("/data/captures/a.quarv", false), fs::path("/data/captures"));
  EXPECT_EQ(folder_of_pick("/data/captures", true), fs::path("/data/captures"));
}

}  // namespace
}  // namespace quarvel::desktop
