/*
 * Checks the permission rules against tables of inputs and expected answers: window labels,
 * outgoing links, addresses for new windows, and paths in file scopes. The path tests work in a
 * temporary folder, and the scope test builds real directories and symbolic links before it asks
 * in_scope, so resolution through the file system is covered too. In the table tests a failing
 * check prints the input that caused it.
 */
#include "desktop/bridge/grants.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;

TEST(Grants, Windows) {
  // "view-" passes with nothing after the dash, so the prefix alone is enough, while "mainx" below
  // shows that `main` must match in full.
  for (const char* label : {"main", "view-hex-3-0", "view-"}) EXPECT_TRUE(window_granted(label)) << label;
  for (const char* label : {"Main", "about", "mainx", "View-hex", ""}) EXPECT_FALSE(window_granted(label)) << label;
}

TEST(Grants, Links) {
  for (const char* url : {"https://example.org/a", "http://x", "mailto:a@b.c"}) EXPECT_TRUE(link_allowed(url)) << url;
  for (const char* url : {"ftp://x", "file:///etc/passwd", "javascript:alert(1)", "tel:123", "quarvel://app/",
                          "HTTPS://x", " https://x", ""})
    EXPECT_FALSE(link_allowed(url)) << url;
}

TEST(Grants, NewWindowsShowTheProgramsOwnPage) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"index.html?view=hex&ws=hw:1004251000", "/index.html?view=hex&ws=hw:1004251000"},
      {"/index.html?a=b:c", "/index.html?a=b:c"},
      {"quarvel://app/index.html#x:y", "/index.html#x:y"},
      {"quarvel://app", "/"},
      {"?ws=plover", "/?ws=plover"},
      {"https://example.org/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"quarvel://apple/", std::nullopt},
      {"//example.org/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(own_page_path(c.url), c.path) << c.url;
}

TEST(Grants, OpenPathScopes) {
  testing::TempDir t;
  const auto local = t.path() / "share";
  const auto res = t.path() / "res";
  fs::create_directories(local / "Morvane" / "Quarvel-v6" / "logs");
  fs::create_directories(res);
  testing::write_file(t.path() / "outside.txt", "x");
  // Both links have names below Morvane but lead out of it, so a check on the spelling alone would
  // wrongly admit them.
  fs::create_symlink(t.path() / "outside.txt", local / "Morvane" / "link.txt");
  fs::create_symlink(t.path(), local / "Morvane" / "up");
  const auto scopes = open_path_scopes(local, res);
  struct Case {
    fs::path p;
    bool allowed;
  };
  // Quarvel-v6/../../other resolves to share/other, outside the scope. MorvaneX catches a
  // comparison by string prefix instead of by path component.
  const Case cases[] = {
      {local / "Morvane", true},
      {local / "Morvane" / "Quarvel-v6" / "logs" / "quarvel.log", true},
      {local / "Morvane" / "Quarvel-v6" / ".." / ".." / "other", false},
      {local / "Morvane" / "link.txt", false},
      {local / "Morvane" / "up" / "outside.txt", false},
      {local / "MorvaneX", false},
      {res / "THIRD-PARTY.txt", true},
      {res / "other.txt", false},
      {t.path() / "data" / "portable-data.json", false},  // a portable data folder lies outside
      {"relative/Morvane", false},
  };
  for (const auto& c : cases) EXPECT_EQ(in_scope(c.p, scopes), c.allowed) << c.p;
  // Revealing is narrower than opening: Morvane itself is refused here, though what lies below it
  // is accepted.
  EXPECT_FALSE(in_scope(local / "Morvane", reveal_scopes(local)));
  EXPECT_TRUE(in_scope(local / "Morvane" / "Quarvel-v6", reveal_scopes(local)));
}

TEST(Grants, FilesPickedInADialog) {
  testing::TempDir t;
  FileScope files({{t.path() / "own", true, true}});
  const auto picked = t.path() / "work" / "capture.csv";
  EXPECT_TRUE(files.allows(t.path() / "own" / "x"));
  EXPECT_FALSE(files.allows(picked));
  files.admit_file(picked);
  EXPECT_TRUE(files.allows(picked));
  EXPECT_FALSE(files.allows(t.path() / "work" / "other.csv"));
  // Resolves to work/other.csv, so admitting one file must not admit its siblings.
  EXPECT_FALSE(files.allows(t.path() / "work" / "capture.csv" / ".." / "other.csv"));
  files.admit_folder(t.path() / "folder");
  EXPECT_TRUE(files.allows(t.path() / "folder" / "a" / "b.txt"));
  EXPECT_FALSE(files.allows(t.path() / "folder" / ".." / "secret"));
}

}  // namespace
}  // namespace quarvel::desktop
