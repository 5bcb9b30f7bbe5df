/*
 * Exercises check_package and unpack_package on archives built on the spot in a temporary folder.
 * The first test unpacks a sound package whole, stripped and as a zip, then reads the results back
 * from disk. The second runs a table of packages that must be refused, comparing the exact text
 * from both functions and checking that the target stays empty. The last feeds in junk and an
 * absent file and expects a read error instead.
 */
#include "desktop/updater/package_archive.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"
#include "desktop/updater/test_package.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using testing::PackageEntry;
using testing::TempDir;
using Type = PackageEntry::Type;

TEST(PackageArchive, UnpacksFilesFoldersAndInsideLinks) {
  TempDir dir;
  const fs::path pkg = dir.path() / "pkg.tar.gz";
  // The symbolic links are written relative to their own folder, while the hard link names its
  // target from the archive's root.
  testing::write_package(pkg, {{"quarvel-6.0.20", "", Type::Folder},
                               {"quarvel-6.0.20/quarvel", "#!new", Type::File, 0755},
                               {"quarvel-6.0.20/share/readme.txt", "hello"},
                               {"quarvel-6.0.20/current", "share/readme.txt", Type::Symlink},
                               {"quarvel-6.0.20/share/up", "../quarvel", Type::Symlink},
                               {"quarvel-6.0.20/again", "quarvel-6.0.20/quarvel", Type::Hardlink}});
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ASSERT_EQ(unpack_package(pkg, out), std::nullopt);
  EXPECT_EQ(testing::read_file(out / "quarvel-6.0.20/quarvel"), "#!new");
  EXPECT_TRUE((fs::status(out / "quarvel-6.0.20/quarvel").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(testing::read_file(out / "quarvel-6.0.20/current"), "hello");
  EXPECT_EQ(fs::read_symlink(out / "quarvel-6.0.20/share/up"), "../quarvel");
  EXPECT_EQ(testing::read_file(out / "quarvel-6.0.20/again"), "#!new");

  // Stripped, the top folder's content lands directly in the target.
  const fs::path flat = dir.path() / "flat";
  fs::create_directories(flat);
  // The hard link's target must lose its top folder too: "quarvel-6.0.20/quarvel" becomes
  // "quarvel", or the link could not be made.
  ASSERT_EQ(unpack_package(pkg, flat, 1), std::nullopt);
  EXPECT_EQ(testing::read_file(flat / "share/readme.txt"), "hello");

  // Zip packages unpack the same way.
  const fs::path zip = dir.path() / "pkg.zip";
  testing::write_package(zip, {{"top/a.txt", "zipped"}}, true);
  const fs::path zout = dir.path() / "zout";
  fs::create_directories(zout);
  ASSERT_EQ(unpack_package(zip, zout), std::nullopt);
  EXPECT_EQ(testing::read_file(zout / "top/a.txt"), "zipped");
}

TEST(PackageArchive, EntriesThatWouldLandOutsideRefuseThePackage) {
  // `named` is the entry the refusal must blame, which in a package of several entries need not be
  // the first.
  struct Case {
    std::vector<PackageEntry> entries;
    int strip;
    std::string named;
  };
  // A folder's name reads back with a trailing slash, hence "top/../" below. In the last case the
  // link comes after the file written through it, so it passes only if links are gathered before
  // paths are judged.
  const std::vector<Case> cases = {
      {{{"top/ok", "x"}, {"/etc/evil", "x"}}, 0, "/etc/evil"},
      {{{"top/../../evil", "x"}}, 0, "top/../../evil"},
      {{{"top/..", "", Type::Folder}}, 0, "top/../"},
      {{{"top/link", "/etc", Type::Symlink}}, 0, "top/link"},
      {{{"top/link", "../../etc", Type::Symlink}}, 0, "top/link"},
      // Inside while the top folder stays, outside once it is stripped.
      {{{"top/link", "../x", Type::Symlink}}, 1, "top/link"},
      {{{"top/hard", "/etc/passwd", Type::Hardlink}}, 0, "top/hard"},
      {{{"top/hard", "../etc/passwd", Type::Hardlink}}, 0, "top/hard"},
      // Each link stays inside, but written through one another they lead out.
      {{{"top/d/s", "..", Type::Symlink}, {"top/d/s/s2", "../..", Type::Symlink}}, 0, "top/d/s/s2"},
      {{{"top/d/x", "y"}, {"top/d", "..", Type::Symlink}}, 0, "top/d/x"},
  };
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own package and target folder, so nothing left by one can affect the
    // emptiness check of the next.
    const fs::path pkg = dir.path() / ("bad" + std::to_string(n++) + ".tar.gz");
    testing::write_package(pkg, c.entries);
    const std::string want =
        "the package holds an entry that would land outside its folder (" + c.named + "); nothing was installed";
    EXPECT_EQ(check_package(pkg, c.strip), want);
    const fs::path out = dir.path() / ("out" + std::to_string(n));
    fs::create_directories(out);
    EXPECT_EQ(unpack_package(pkg, out, c.strip), want);
    // Refused before anything was written.
    EXPECT_TRUE(fs::is_empty(out)) << c.named;
  }
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
}

TEST(PackageArchive, UnreadablePackages) {
  TempDir dir;
  const fs::path junk = dir.path() / "junk.tar.gz";
  testing::write_file(junk, "this is not an archive at all, just some text long enough to be looked at");
  // Only the start of the text is compared, because the rest is libarchive's own wording.
  auto r = check_package(junk);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->starts_with("the package could not be read: ")) << *r;
  r = check_package(dir.path() / "absent.tar.gz");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->starts_with("the package could not be read: ")) << *r;
}

}  // namespace
}  // namespace quarvel::desktop
