/*
 * Checks how the secret is created, kept and replaced in the data folder, and how it is recognised
 * in a request target. The first two tests work on real files in a temporary folder of their own:
 * they call ensure_connection_secret, then compare its result with the file's bytes, type and
 * permission bits and with read_connection_secret. The last test needs no folder and runs a table
 * of targets through target_presents_secret.
 */
#include "app/connection_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace quarvel::app {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    // mkdtemp writes the folder's final name over the six X's, so it needs this mutable copy.
    std::string tmpl = (fs::temp_directory_path() / "quarvel-secret-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

std::string contents(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), {}};
}

mode_t mode_of(const fs::path& p) {
  // lstat describes a link itself, not its target. With stat, the S_ISREG check after the symlink
  // case would pass even if the link were still there.
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

TEST(ConnectionSecret, IsWrittenOnceReadableByTheUserOnlyAndKept) {
  Folder dir;
  auto first = ensure_connection_secret(dir.path / "data");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), kSecretChars);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
  const fs::path file = dir.path / "data" / kSecretFileName;
  EXPECT_EQ(contents(file), *first);
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(mode_of(file) & 0777, 0600u);
  // A second call must find the stored secret sound and return it unchanged.
  EXPECT_EQ(ensure_connection_secret(dir.path / "data").value(), *first);
  EXPECT_EQ(read_connection_secret(dir.path / "data"), *first);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "data"), {}), 1);  // no temporary file left
}

// A secret others could have read, or one that is not sound, is replaced;
// a link planted in its place is replaced, never followed.
TEST(ConnectionSecret, AnExposedOrBrokenSecretIsReplaced) {
  Folder dir;
  auto kept = ensure_connection_secret(dir.path);
  ASSERT_TRUE(kept);
  const fs::path file = dir.path / kSecretFileName;
  ::chmod(file.c_str(), 0644);
  // The text is still well formed here, so the mode alone causes the refusal.
  EXPECT_FALSE(read_connection_secret(dir.path));
  auto replaced = ensure_connection_secret(dir.path);
  ASSERT_TRUE(replaced);
  EXPECT_NE(*replaced, *kept);
  EXPECT_EQ(mode_of(file) & 0777, 0600u);

  std::ofstream(file, std::ios::trunc) << "short";
  EXPECT_NE(ensure_connection_secret(dir.path).value(), "short");

  fs::remove(file);
  // The link's target has 64 valid characters and mode 0600, so only noticing the link itself
  // leads to a new secret.
  std::ofstream(dir.path / "elsewhere") << std::string(kSecretChars, 'a');
  ::chmod((dir.path / "elsewhere").c_str(), 0600);
  fs::create_symlink(dir.path / "elsewhere", file);
  auto fresh = ensure_connection_secret(dir.path);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, std::string(kSecretChars, 'a'));
  EXPECT_TRUE(S_ISREG(mode_of(file)));
  EXPECT_EQ(contents(dir.path / "elsewhere"), std::string(kSecretChars, 'a'));
}

// The near misses are 63 and 65 characters long, and a wrong first value must not end the search
// for a right one.
TEST(ConnectionSecret, OnlyTheExactSecretInTheQueryCounts) {
  const std::string s(kSecretChars, 'b');
  struct Case {
    std::string target;
    bool served;
  } cases[] = {
      {"/?secret=" + s, true},
      {"/?x=1&secret=" + s + "&y", true},
      {"/?secret=wrong&secret=" + s, true},
      {"/", false},
      {"/?", false},
      {"/?secret=", false},
      {"/?secret=" + s.substr(1), false},
      {"/?secret=" + s + "c", false},
      {"/?Secret=" + s, false},
      {"/secret=" + s, false},
      {"/?secret=" + std::string(kSecretChars, 'c'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(target_presents_secret(c.target, s), c.served) << c.target;
  // An empty expected secret must not be matched by an equally empty value.
  EXPECT_FALSE(target_presents_secret("/?secret=", ""));
}

}  // namespace
}  // namespace quarvel::app
