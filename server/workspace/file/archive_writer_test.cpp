// The archive writer's file handling: the temporary file beside the target,
// the rename over it, and that no failure, cancel or kill damages the
// previous file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "workspace/file/archive_reader.h"
#include "workspace/file/archive_writer.h"
#include "workspace/file/file_sink.h"
#include "workspace/file/json_layout.h"
#include "workspace/file/test_files.h"

namespace quarvel {
namespace {

using file_test::read_file;
using file_test::ScratchDir;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Saves a small archive whose capture.json holds `tag`.
Result<void, FileJobError> save(const std::filesystem::path& target, std::string_view tag,
                                std::span<const TrsSnapshot> dumps = {}, const project::SaveHooks& hooks = {}) {
  // An early return below drops the writer before commit, which is the failed save that the tests
  // look at from outside.
  auto w = project::ArchiveWriter::replacing(target);
  if (!w) return err(w.error());
  if (auto r = w->write_json_entry("capture.json", std::string("{\"tag\":\"") + std::string(tag) + "\"}"); !r)
    return r;
  if (auto r = w->write_dumps(dumps, {}, hooks); !r) return r;
  return w->commit();
}

// Problems come back as text instead of failing here, so a comparison with tagged() also prints
// why the file could not be read.
std::string tag_of(const std::filesystem::path& file) {
  auto opened = project::open_workspace_file(file);
  if (!opened) return "unreadable: " + opened.error();
  auto text = opened->archive->read_text_entry("capture.json");
  if (!text || !*text) return "no capture.json";
  return **text;
}

// The writer lays JSON out before storing it, so the expected text has to go through the same
// layout_json to match byte for byte.
std::string tagged(std::string_view tag) { return project::layout_json(std::string("{\"tag\":\"") + std::string(tag) + "\"}"); }

TEST(ArchiveWriter, WritesBesideTheTargetAndReplacesItOnlyOnCommit) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->path(), dir / "a.quarv.tmp");
  ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"second"})"));
  EXPECT_TRUE(std::filesystem::exists(dir / "a.quarv.tmp"));
  // With the temporary file already holding the second tag, the target must still read as the
  // first: the entry went only to the temporary file.
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));
  ASSERT_TRUE(w->commit());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.quarv.tmp"));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("second"));
}

TEST(ArchiveWriter, AnUnfinishedSaveLeavesNothingBehind) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  const auto before = read_file(dir / "a.quarv");
  {
    auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"lost"})"));
  }  // dropped: a failed save
  EXPECT_FALSE(std::filesystem::exists(dir / "a.quarv.tmp"));
  EXPECT_EQ(read_file(dir / "a.quarv"), before);
}

TEST(ArchiveWriter, ACancelTakesEffectBeforeTheNextDump) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  // Three dumps leave one unwritten when the flag goes up after the second, so a cancel that came
  // too late would show as a third step.
  std::vector<TrsSnapshot> dumps(3, file_test::clock_store(1000, 2)->snapshot());
  int steps = 0;
  bool cancel = false;
  // The second hook runs once per dump written. On its second call it raises the flag, the first
  // hook reports it before dump three, and steps stays at 2.
  project::SaveHooks hooks{[&] { return cancel; }, [&] {
                             if (++steps == 2) cancel = true;
                           }};
  auto r = save(dir / "a.quarv", "second", dumps, hooks);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(r.error().text, "cancelled");
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.quarv.tmp"));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));

  // Without dumps there is nothing to look at the flag for: the save completes.
  cancel = true;
  EXPECT_TRUE(save(dir / "a.quarv", "third", {}, hooks));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("third"));
  steps = 0;
  cancel = false;
  // An empty cancel hook is allowed and means the save cannot be cancelled; the step hook still
  // counts all three dumps.
  EXPECT_TRUE(save(dir / "a.quarv", "fourth", dumps, {nullptr, [&] { ++steps; }}));
  EXPECT_EQ(steps, 3);
}

TEST(ArchiveWriter, AStaleTemporaryFileOrLinkIsReplacedNeverFollowed) {
  ScratchDir dir;
  file_test::write_file(dir / "a.quarv.tmp", bytes_of("left by a killed save"));
  ASSERT_TRUE(save(dir / "a.quarv", "one"));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("one"));

  file_test::write_file(dir / "victim", bytes_of("precious"));
  // The link sits exactly where the writer will put its temporary file. Opening that path without
  // removing the link first would overwrite the victim's bytes.
  std::filesystem::create_symlink(dir / "victim", dir / "b.quarv.tmp");
  ASSERT_TRUE(save(dir / "b.quarv", "two"));
  EXPECT_EQ(read_file(dir / "victim"), bytes_of("precious"));
  EXPECT_EQ(tag_of(dir / "b.quarv"), tagged("two"));
  // A rename moves a link itself, not what it points to, so a link left in place would have ended
  // up as the target.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "b.quarv"));
}

TEST(ArchiveWriter, FailuresCarryTheSystemsText) {
  ScratchDir dir;
  auto missing = save(dir / "no-such-folder/a.quarv", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  // A target that cannot be replaced: the complete temporary file stays.
  std::filesystem::create_directories(dir / "a.quarv/inside");
  // The target is now a folder with something in it, and renaming a file over a folder fails.
  // Everything up to the rename succeeds, so the error comes from commit.
  auto blocked = save(dir / "a.quarv", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "Is a directory");
  // Unlike a writer dropped before commit, a failed rename keeps the temporary file, so the
  // finished save can still be read from it.
  EXPECT_EQ(tag_of(dir / "a.quarv.tmp"), tagged("x"));
}

TEST(ArchiveWriter, CreateWritesThePathItIsGiven) {
  ScratchDir dir;
  // The old content is far larger than the new archive, so the size check at the end fails if the
  // file is overwritten without being cut to length.
  file_test::write_file(dir / "plain.quarv", std::vector<uint8_t>(100000, 7));
  auto w = project::ArchiveWriter::create(dir / "plain.quarv");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"plain"})"));
  // A writer from create works on the given path itself, so it ends with finish and there is no
  // rename to commit.
  ASSERT_TRUE(w->finish());
  EXPECT_EQ(tag_of(dir / "plain.quarv"), tagged("plain"));
  EXPECT_LT(std::filesystem::file_size(dir / "plain.quarv"), 1000u);
}

// A save killed at any moment leaves the previous file whole (or, once the
// rename is done, the new one): twenty kills at random points.
TEST(ArchiveWriter, AKilledSaveNeverDamagesThePreviousFile) {
  ScratchDir dir;
  std::vector<TrsSnapshot> dumps;
  for (int c = 0; c < 8; ++c) dumps.push_back(file_test::clock_store(400000, 3 + c)->snapshot());
  ASSERT_TRUE(save(dir / "a.quarv", "old", dumps));
  // A fixed seed gives the same delays in each run; where a kill lands within a save still depends
  // on the machine.
  std::mt19937 rng(12);
  int killed_mid_save = 0;
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child saves without end and does not return into the test framework, so the parent's
      // kill is what stops it.
      for (;;) (void)save(dir / "a.quarv", "new", dumps);
    }
    // Waits 5 to 124 ms, so that kills fall at different stages of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 120));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Checked after waitpid, when the child can no longer touch the folder. A temporary file still
    // there means a kill landed between its creation and the rename.
    killed_mid_save += std::filesystem::exists(dir / "a.quarv.tmp");
    auto tag = tag_of(dir / "a.quarv");
    // Both tags are fine, because a kill may come before or after a rename. Old and new saves
    // carry the same dumps, so the loop below holds for either.
    ASSERT_TRUE(tag == tagged("old") || tag == tagged("new")) << tag;
    auto opened = project::open_workspace_file(dir / "a.quarv");
    ASSERT_TRUE(opened);
    for (size_t i = 0; i < dumps.size(); ++i) {
      // Builds trs/ch000.bin to trs/ch007.bin; the fixed zeros are enough because there are only
      // eight dumps.
      auto d = opened->archive->read_dump_entry("trs/ch00" + std::to_string(i) + ".bin");
      ASSERT_TRUE(d && *d) << round << " " << i;
      EXPECT_EQ((**d)->snapshot().transitions, dumps[i].transitions);
    }
  }
  // Guards the test itself: if no kill had hit an unfinished save, the checks above would have
  // proved little.
  EXPECT_GT(killed_mid_save, 0);
  // The next save clears what the last kill left.
  ASSERT_TRUE(save(dir / "a.quarv", "after", dumps));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.quarv.tmp"));
}

// The cases cover empty containers kept on one line, brackets and escaped quotes inside strings
// left alone, existing white space replaced, and non-ASCII text and escapes passed through.
TEST(JsonLayout, LaysOutTheArchivesJson) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({})", "{}"},
      {R"([])", "[]"},
      {R"({"a":1,"b":[],"c":{},"d":[1.5,null,true]})",
       "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    1.5,\n    null,\n    true\n  ]\n}"},
      {R"({"s":"x,{}[]:\"y\\"})", "{\n  \"s\": \"x,{}[]:\\\"y\\\\\"\n}"},
      {R"([[{"k":[]}]])", "[\n  [\n    {\n      \"k\": []\n    }\n  ]\n]"},
      {"{ \"a\" : [ 1 , 2 ] }", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {R"({"u":"ü\u0001"})", "{\n  \"u\": \"ü\\u0001\"\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project::layout_json(c.in), c.out) << c.in;
    EXPECT_EQ(project::layout_json(c.out), c.out) << c.in;  // laying out again changes nothing
  }
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(FileSink, RewritesBytesInTheFileAndInTheBufferAlike) {
  ScratchDir dir;
  auto sink = FileSink::create_new(dir / "f");
  ASSERT_TRUE(sink);
  std::vector<uint8_t> a(8000, 'a'), b(500, 'b'), big(20000, 'c');
  ASSERT_TRUE(sink->write(a));
  ASSERT_TRUE(sink->write(b));  // the first 8000 bytes go to the file
  ASSERT_TRUE(sink->write(big));  // straight through
  ASSERT_TRUE(sink->write(b));
  // 8000 + 500 + 20000 + 500 bytes: the position counts what is still buffered as well as what has
  // reached the file.
  EXPECT_EQ(sink->position(), 29000u);
  std::vector<uint8_t> x(20, 'x');
  ASSERT_TRUE(sink->rewrite(7990, x));   // across the file and the buffer
  // 28980 + 20 is exactly 29000, so this rewrite ends on the last byte written and is still
  // allowed.
  ASSERT_TRUE(sink->rewrite(28980, x));  // buffered only
  // 28990 + 11 is 29001, one byte past the end; a rewrite may change bytes but not add them.
  EXPECT_FALSE(sink->rewrite(28990, std::vector<uint8_t>(11, 'y')));  // beyond the end
  ASSERT_TRUE(sink->close());
  auto got = read_file(dir / "f");
  // The size also shows that the refused rewrite added nothing.
  ASSERT_EQ(got.size(), 29000u);
  std::vector<uint8_t> want = a;
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), big.begin(), big.end());
  want.insert(want.end(), b.begin(), b.end());
  std::fill(want.begin() + 7990, want.begin() + 8010, 'x');
  std::fill(want.begin() + 28980, want.end(), 'x');
  EXPECT_EQ(got, want);
  EXPECT_FALSE(FileSink::create_new(dir / "f"));  // never over an existing file
}

}  // namespace
}  // namespace quarvel
