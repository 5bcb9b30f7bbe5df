/*
 * Exercises ScriptFileTable on real files in a fresh temporary folder and checks the handles it
 * returns, the bytes on disk and the console text. An FsRun plays one script run: it builds a
 * table over a fixed list of form items, and the table reports to the console recorded beside it.
 * Handles count up from 0 within a run and a closed number is not given out again, so the tests
 * name handles by literal number and depend on the order of their open calls. The access request
 * hook belongs to the process rather than to a run, so the first test to set it keeps it.
 */
#include "scriptlib/script_files.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scriptlib/test_folder.h"

namespace quarvel::scriptlib {
namespace {

using testing::TestFolder;

struct RecordingConsole final : ScriptConsole {
  void plain(std::string text) override {
    if (lines.size() < 200) lines.push_back(std::move(text));
  }
  void once(std::string text) override {
    // Goes through plain, so the limit of 200 holds here too; the search compares whole texts.
    if (std::find(lines.begin(), lines.end(), text) == lines.end()) plain(std::move(text));
  }
  std::vector<std::string> lines;
};

struct FsRun {
  explicit FsRun(bool granted = false, std::vector<FormFileItem> items = {}) {
    ScriptFileRun run;
    run.item = fixed_form_items(std::move(items));
    run.direct_access = granted;
    run.script_file_name = "s.js";
    // The table keeps this pointer to a member of the FsRun itself, so an FsRun has to stay where
    // it was built.
    run.console = &console;
    table = std::make_unique<ScriptFileTable>(std::move(run));
  }
  // Declared before the table so that it is destroyed after it: the table writes out its buffers
  // in its destructor and must still have a live console then.
  RecordingConsole console;
  std::unique_ptr<ScriptFileTable> table;
};

TEST(ScriptFiles, GrantedScriptWritesAndReadsItsOwnPath) {
  TestFolder dir;
  const std::string path = (dir.path() / "out.txt").string();
  FsRun run(true);
  EXPECT_EQ(run.table->open(path, "w"), 0);
  run.table->write_text(0, "h\xC3\xA9llo", "utf-8");
  // The text may sit in the write buffer until the close, and the next line reads the file through
  // a stream of its own.
  run.table->close(0);
  EXPECT_EQ(dir.read("out.txt"), "h\xC3\xA9llo");
  // Handle 0 is closed, yet the next open gives 1: numbers are not recycled.
  EXPECT_EQ(run.table->open(path, "r"), 1);
  EXPECT_EQ(run.table->read_text(1, "UTF_8"), "h\xC3\xA9llo");
  // The first read took the file to its end, so a second one gives an empty string and no error.
  EXPECT_EQ(run.table->read_text(1, "utf8"), "");
  EXPECT_TRUE(run.console.lines.empty());
}

TEST(ScriptFiles, UngrantedScriptAsksOncePerRun) {
  // Static because the hook stays set after this test returns and must not refer to a dead local.
  static std::vector<std::string> asked;
  set_file_access_request_hook([](std::string_view file, std::string_view path) {
    asked.push_back(std::string(file) + " " + std::string(path));
  });
  FsRun run(false, {{"g", FormItemKind::other, "x"}, {"g", FormItemKind::file_load, "/etc/hostname"}});
  EXPECT_EQ(run.table->open("/etc/passwd", "r"), -1);
  EXPECT_EQ(run.table->open("/etc/passwd", "r"), -1);
  EXPECT_EQ(run.table->open("g", "r"), -1);  // the first item of that id is no file item
  // Three refusals leave three lines although the first two texts are equal, so a refusal is
  // reported through plain and not through once.
  EXPECT_EQ(run.console.lines.size(), 3u);
  EXPECT_EQ(run.console.lines[0].rfind("[error] file_system_open: \"/etc/passwd\" is not a file element", 0), 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{"s.js /etc/passwd"}));
}

TEST(ScriptFiles, FileItemsAndModes) {
  TestFolder dir;
  dir.write("in.txt", "abc");
  // The spaces around the path are there on purpose: the open succeeds only if they are trimmed
  // off first.
  FsRun run(true, {{"src", FormItemKind::file_load, "  " + (dir.path() / "in.txt").string() + " "},
                 {"blank", FormItemKind::file_save, "  "}});
  EXPECT_EQ(run.table->open("src", "write"), 0);  // "write" holds an r: it reads
  EXPECT_EQ(run.table->read_text(0, "latin1"), "abc");
  // A file element holding nothing but spaces counts as not filled in: the open fails without a
  // console line.
  EXPECT_EQ(run.table->open("blank", "w"), -1);
  EXPECT_TRUE(run.console.lines.empty());
  EXPECT_EQ(run.table->open("src", "x"), -1);
  EXPECT_EQ(run.table->open("src", ""), -1);
  EXPECT_EQ(run.console.lines, (std::vector<std::string>{"[error] file_system_open: unknown mode \"x\"",
                                                          "[error] file_system_open: unknown mode \"\""}));
}

// An element grants what its kind says: the file chosen to be read is never
// written, the one chosen to be written never read back; a folder opens as
// the system allows. A script with its own grant may do either.
TEST(ScriptFiles, AnElementOpensOnlyForWhatItWasChosen) {
  TestFolder dir;
  dir.write("in.txt", "mine");
  dir.write("out.txt", "secret");
  const std::vector<FormFileItem> items{{"src", FormItemKind::file_load, (dir.path() / "in.txt").string()},
                                        {"dst", FormItemKind::file_save, (dir.path() / "out.txt").string()},
                                        {"dir", FormItemKind::directory, dir.path().string()}};
  // `opens` is the result expected without a grant; with one, each of these cases is expected to
  // open.
  struct Case {
    const char* item;
    const char* mode;
    bool opens;
  } cases[] = {
      {"src", "r", true},  {"src", "rb", true},  {"src", "w", false}, {"src", "wb", false}, {"src", "a", false},
      {"dst", "w", true},  {"dst", "a", true},   {"dst", "r", false}, {"dst", "r+", false},
      {"dir", "r", true},
  };
  static std::vector<std::string> asked;
  // The hook is set once per process: this test's when it runs first.
  const bool hook_mine = set_file_access_request_hook([](std::string_view file, std::string_view path) {
    asked.push_back(std::string(file) + " " + std::string(path));
  });
  for (const auto& c : cases) {
    for (bool granted : {false, true}) {
      // The list outlives the loop pass, so requests of the previous run have to go before this
      // one is counted.
      asked.clear();
      FsRun run(granted, items);
      const bool opened = run.table->open(c.item, c.mode) >= 0;
      const std::string what = std::string(c.item) + " " + c.mode + (granted ? " granted" : "");
      EXPECT_EQ(opened, c.opens || granted) << what;
      run.table.reset();  // the run ends: its files are closed
      if (granted) {
        // Opening with "w" has emptied the file, so its text is put back for the later cases that
        // compare it.
        dir.write("in.txt", "mine");  // a granted script may write there
        continue;
      }
      EXPECT_EQ(dir.read("in.txt"), "mine") << what;
      if (opened) continue;
      ASSERT_EQ(run.console.lines.size(), 1u) << what;
      EXPECT_EQ(run.console.lines[0],
                std::string("[error] file_system_open: \"") + c.item + "\" is a " +
                    (c.item == std::string("src") ? "gui_add_file_load item, which opens only for reading"
                                                  : "gui_add_file_save item, which opens only for writing") +
                    ". Tick \"Enable direct file system access for this script\" in the script manager to let it "
                    "open its files in other ways.")
          << what;
      // The hook is given the path held by the element, not the element's id that the script
      // passed.
      const std::string path = c.item == std::string("src") ? items[0].value : items[1].value;
      if (hook_mine) {
        EXPECT_EQ(asked, (std::vector<std::string>{"s.js " + path})) << what;
      }
    }
  }
  EXPECT_EQ(dir.read("out.txt"), "");  // written (truncated) only through its save element
  // Refused like a path outside the grant: once per run the clients are asked.
  asked.clear();
  FsRun run(false, items);
  EXPECT_EQ(run.table->open("src", "w"), -1);
  EXPECT_EQ(run.table->open("dst", "r"), -1);
  EXPECT_EQ(run.console.lines.size(), 2u);
  if (hook_mine) {
    EXPECT_EQ(asked.size(), 1u);
  }
}

TEST(ScriptFiles, HandlesLimitAndAppendReuse) {
  TestFolder dir;
  FsRun run(true);
  const std::string a = (dir.path() / "a").string();
  EXPECT_EQ(run.table->open(a, "w"), 0);
  // The path differs only by "/./", so it counts as the file already open for writing, and append
  // returns handle 0 again. The plain "w" after it gets a handle of its own, 1.
  EXPECT_EQ(run.table->open(dir.path().string() + "/./a", "a"), 0);
  EXPECT_EQ(run.table->open(a, "w"), 1);
  run.table->close(0);
  // Only handle 1 is open here, so 63 more files fill the table to 64 and take the numbers 2 to
  // 64.
  for (int i = 0; i < 63; ++i) EXPECT_GE(run.table->open((dir.path() / fmt::format("f{}", i)).string(), "w"), 2);
  EXPECT_EQ(run.table->open((dir.path() / "one-more").string(), "w"), -1);
  EXPECT_EQ(run.console.lines.back(), "[error] file_system_open: more than 64 files open at once");
  EXPECT_EQ(run.table->open(a, "append"), 1);  // reuse needs no slot
  run.table->close(2);
  // Closing handle 2 freed one slot. The number is 65 because neither the refused open nor the
  // reused append used one up.
  EXPECT_EQ(run.table->open((dir.path() / "one-more").string(), "w"), 65);
  // Backslashes count as slashes, and doubled or trailing slashes are ignored. Case, a leading
  // slash and ".." all make a difference, since nothing is resolved on disk.
  EXPECT_TRUE(same_script_path("a\\b", "a/b"));
  EXPECT_TRUE(same_script_path("a//b/", "a/b"));
  EXPECT_FALSE(same_script_path("A/b", "a/b"));
  EXPECT_FALSE(same_script_path("a/../b", "b"));
  EXPECT_FALSE(same_script_path("/a", "a"));
}

TEST(ScriptFiles, BinaryBytesAndBufferedDataReachTheFileAtRunEnd) {
  TestFolder dir;
  const std::string path = (dir.path() / "bin").string();
  {
    // The inner block ends the run without a close call, so the bytes can reach the file only
    // through the table's destructor.
    FsRun run(true);
    ASSERT_EQ(run.table->open(path, "wb"), 0);
    // 256 is 0x100 and keeps its low byte 0, -1 becomes 0xFF, 1.9 is cut to 1, and NaN gives 0.
    run.table->write_binary(0, {256, -1, 1.9, 7, std::nan("")});
    EXPECT_EQ(dir.read("bin"), "");  // still buffered
  }
  // The length is given because the literal starts with a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(dir.read("bin"), std::string("\x00\xFF\x01\x07\x00", 5));
  FsRun run(true);
  ASSERT_EQ(run.table->open(path, "rb"), 0);
  EXPECT_EQ(run.table->read_binary(0), (std::vector<std::uint8_t>{0, 255, 1, 7, 0}));
  // Two failing writes leave one line, so this error goes through once.
  run.table->write_binary(0, {1});
  run.table->write_binary(0, {1});
  EXPECT_EQ(run.console.lines, (std::vector<std::string>{"[error] file_system_write_binary: " + path + " is open for reading"}));
}

TEST(ScriptFiles, TextReadsAreCapped) {
  TestFolder dir;
  // The cap is 16777215 bytes: the first read returns that many, and the second goes on from there
  // and gets the last 10.
  dir.write("big", std::string(kMaxScriptRead + 10, 'x'));
  FsRun run(true);
  ASSERT_EQ(run.table->open((dir.path() / "big").string(), "r"), 0);
  EXPECT_EQ(run.table->read_text(0, "utf8").size(), kMaxScriptRead);
  EXPECT_EQ(run.table->read_text(0, "utf8").size(), 10u);
}

TEST(ScriptFiles, Encodings) {
  // The byte order mark FE FF wins over the requested little endian, so 00 41 is read as "A".
  EXPECT_EQ(decode_text(std::string("\xFE\xFF\x00\x41", 4), TextEncoding::utf16le), "A");
  // A last byte without its partner is dropped.
  EXPECT_EQ(decode_text(std::string("\x41\x00\x42", 3), TextEncoding::utf16le), "A");
  // D800 is the first half of a surrogate pair with no second half after it, so it becomes U+FFFD.
  // The literal is split because "A" would otherwise be read as a further hex digit.
  EXPECT_EQ(decode_text(std::string("\x00\xD8\x41\x00", 4), TextEncoding::utf16le), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(decode_text("\xEF\xBB\xBFok", TextEncoding::utf8), "ok");
  EXPECT_EQ(decode_text("\xE9", TextEncoding::latin1), "\xC3\xA9");
  // The euro sign has no Latin-1 byte and becomes "?".
  EXPECT_EQ(encode_text("\xC3\xA9\xE2\x82\xAC", TextEncoding::latin1), "\xE9?");
  // U+1F600 lies above U+FFFF and is written as the pair D83D DE00, low byte first; no byte order
  // mark is added.
  EXPECT_EQ(encode_text("A\xF0\x9F\x98\x80", TextEncoding::utf16le), std::string("A\x00\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(encode_text("A", TextEncoding::utf16be), std::string("\x00" "A", 2));
  TextEncoding e;
  EXPECT_TRUE(encoding_for("UTF-16", e));
  EXPECT_EQ(e, TextEncoding::utf16le);
  EXPECT_TRUE(encoding_for("ISO-8859-1", e));
  EXPECT_FALSE(encoding_for("", e));

  TestFolder dir;
  dir.write("t", "x");
  FsRun run(true);
  ASSERT_EQ(run.table->open((dir.path() / "t").string(), "r"), 0);
  // A label that is not known falls back to UTF-8, and two such reads warn once.
  run.table->read_text(0, "");
  run.table->read_text(0, "");
  EXPECT_EQ(run.console.lines, (std::vector<std::string>{"[warn] unsupported encoding \"\": UTF-8 is used instead"}));
}

}  // namespace
}  // namespace quarvel::scriptlib
