/*
 * Checks the state files against real temporary folders, a fresh one for each test and each port
 * case. Files are planted or inspected with the test helpers where one side must be judged without
 * the other, such as raw bytes that the reader would trim or reject. Failures are not reported, so
 * the tests look for them in fallback values.
 */
#include "desktop/core/state_files.h"

#include <gtest/gtest.h>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

TEST(StateFiles, WrittenWholeAndReadTrimmed) {
  TempDir t;
  // Neither level exists yet, so the first write has to create both.
  const auto dir = t.path() / "new" / "folder";
  write_state_file(dir, "server-target", " host:1 ");
  EXPECT_EQ(testing::read_file(dir / "server-target"), " host:1 ");
  EXPECT_EQ(read_state_file(dir, "server-target"), "host:1");
  write_state_file(dir, "server-target", "");
  EXPECT_EQ(read_state_file(dir, "server-target"), "");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(StateFiles, LegacyNameIsTheFallback) {
  TempDir t;
  // The line end must be trimmed before parsing, since parse_port() refuses anything but digits
  // after the sign.
  testing::write_file(t.path() / "daemon-port", "5000\n");
  EXPECT_EQ(read_server_port(t.path()), 5000);
  write_state_file(t.path(), "server-port", "6000");
  EXPECT_EQ(read_server_port(t.path()), 6000);
  EXPECT_EQ(read_state_file(t.path(), "server-target"), "");
}

TEST(StateFiles, InvalidUtf8ReadsAsMissing) {
  TempDir t;
  // The byte 0xff cannot occur in UTF-8, so the file exists but its text is refused.
  testing::write_file(t.path() / "server-target", "\xff");
  testing::write_file(t.path() / "daemon-target", "legacy");
  EXPECT_EQ(read_state_file(t.path(), "server-target"), "legacy");
}

TEST(StateFiles, PortText) {
  struct Case {
    const char* text;
    uint16_t port;
  };
  // A refused text yields the default port; "++1" is refused because only one '+' is dropped.
  const Case cases[] = {{"4000", 4000}, {"+4000", 4000}, {"65535", 65535}, {"0", 4911},  {"65536", 4911},
                        {"-1", 4911},   {"", 4911},      {"4a", 4911},     {"++1", 4911}, {"99999999999", 4911}};
  for (const auto& c : cases) {
    TempDir t;
    testing::write_file(t.path() / "server-port", c.text);
    EXPECT_EQ(read_server_port(t.path()), c.port) << c.text;
  }
  TempDir empty;
  EXPECT_EQ(read_server_port(empty.path() / "missing"), 4911);
}

TEST(StateFiles, CrashRecordNamedByTime) {
  TempDir t;
  write_crash_record(t.path(), "exited unexpectedly (exit code: 1), with no panic behind it", 1234);
  EXPECT_EQ(testing::read_file(t.path() / "logs" / "1234.crashraw"),
            "exited unexpectedly (exit code: 1), with no panic behind it");
  write_crash_record(t.path(), "x", -5);
  EXPECT_TRUE(fs::exists(t.path() / "logs" / "0.crashraw"));
}

TEST(StateFiles, UnwritableFolderIsIgnored) {
  TempDir t;
  // A regular file cannot act as a folder, whichever user runs the tests.
  testing::write_file(t.path() / "file", "");
  write_state_file(t.path() / "file", "server-port", "1");
  write_crash_record(t.path() / "file", "x", 1);
  EXPECT_EQ(read_server_port(t.path() / "file"), 4911);
}

}  // namespace
}  // namespace quarvel::desktop
