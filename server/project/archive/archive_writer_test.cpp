// The archive writer's file handling: the temporary file beside the target,
// the rename over it, and that no failure, cancel or kill damages the
// previous file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "project/archive/archive_reader.h"
#include "project/archive/archive_writer.h"
#include "project/archive/file_sink.h"
#include "project/archive/json_layout.h"
#include "project/archive/save_target.h"
#include "project/archive/test_files.h"

namespace quarvel {
namespace {

using file_test::read_file;
using file_test::ScratchDir;

using file_test::bytes_of;

// Saves a small archive whose capture.json holds `tag`.
Result<void, FileJobError> save(const std::filesystem::path& target, std::string_view tag,
                                std::span<const TrsSnapshot> dumps = {}, const project::SaveHooks& hooks = {}) {
  // Each early return below drops the writer uncommitted, which is how the tests reach the
  // clean-up of the temporary file.
  auto w = project::ArchiveWriter::replacing(target);
  if (!w) return err(w.error());
  if (auto r = w->write_json_entry("capture.json", std::string("{\"tag\":\"") + std::string(tag) + "\"}"); !r)
    return r;
  if (auto r = w->write_dumps(dumps, {}, hooks); !r) return r;
  return w->commit();
}

// Returns the text of capture.json as stored, or a plain message that cannot equal a tagged()
// value, so a failed comparison shows what went wrong. The file must not be a legacy one, since
// the archive is used unchecked.
std::string tag_of(const std::filesystem::path& file) {
  auto opened = project::open_workspace_file(file);
  if (!opened) return "unreadable: " + opened.error();
  auto text = opened->archive->read_text_entry("capture.json");
  if (!text || !*text) return "no capture.json";
  return **text;
}

// The temporary files of saves to `target` in its folder.
std::vector<std::string> temporaries(const std::filesystem::path& target) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(target.parent_path()))
    if (project::is_temporary_name(e.path().filename().string(), target.filename().string()))
      out.push_back(e.path().filename().string());
  return out;
}

// Entries are read back in their laid-out form, so the expected text takes the same route through
// layout_json: tag "first" becomes an object spread over three lines.
std::string tagged(std::string_view tag) { return project::layout_json(std::string("{\"tag\":\"") + std::string(tag) + "\"}"); }

// Keeps a writer open between its entry and the commit, so that the temporary file and the
// untouched target can be seen side by side.
TEST(ArchiveWriter, WritesBesideTheTargetAndReplacesItOnlyOnCommit) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->path().parent_path(), dir.path());
  EXPECT_TRUE(project::is_temporary_name(w->path().filename().string(), "a.quarv")) << w->path();
  // The temporary name is more than the target plus ".tmp"; that plain form is treated as a
  // leftover in a later test.
  EXPECT_NE(w->path(), dir / "a.quarv.tmp");
  ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"second"})"));
  EXPECT_TRUE(std::filesystem::exists(w->path()));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));
  ASSERT_TRUE(w->commit());
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("second"));
}

TEST(ArchiveWriter, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneIsRefused) {
  ScratchDir dir;
  const auto target = dir / "a.quarv";
  // Modes with owner write permission must survive the replacement unchanged; the two without it
  // must be refused, with the old content kept.
  struct Case {
    mode_t mode;
    bool saved;
  };
  for (const Case c : {Case{0600, true}, Case{0640, true}, Case{0664, true}, Case{0444, false}, Case{0400, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(save(target, "first"));
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    auto r = save(target, "second");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission bits, which is what
    // chmod was given.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.saved) {
      EXPECT_TRUE(r);
      EXPECT_EQ(tag_of(target), tagged("second"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "the file is read-only: save under another name, or make it writable first");
      EXPECT_EQ(tag_of(target), tagged("first"));
    }
    EXPECT_TRUE(temporaries(target).empty());
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // Removing the file lets the next round's first save start from nothing instead of meeting the
    // mode of this round.
    std::filesystem::remove(target);
  }
}

TEST(ArchiveWriter, AnUnfinishedSaveLeavesNothingBehind) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  // The whole file is compared byte for byte, which would also catch a change outside
  // capture.json.
  const auto before = read_file(dir / "a.quarv");
  {
    auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"lost"})"));
  }  // dropped: a failed save
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());
  EXPECT_EQ(read_file(dir / "a.quarv"), before);
}

// With three dumps, the step after the second sets the flag. The look before the third then ends
// the save, so the count stays at 2 and the target keeps its first content.
TEST(ArchiveWriter, ACancelTakesEffectBeforeTheNextDump) {
  ScratchDir dir;
  ASSERT_TRUE(save(dir / "a.quarv", "first"));
  std::vector<TrsSnapshot> dumps(3, file_test::clock_store(1000, 2)->snapshot());
  int steps = 0;
  bool cancel = false;
  project::SaveHooks hooks{[&] { return cancel; }, [&] {
                             if (++steps == 2) cancel = true;
                           }};
  auto r = save(dir / "a.quarv", "second", dumps, hooks);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_EQ(r.error().text, "cancelled");
  EXPECT_EQ(steps, 2);
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));

  // Without dumps there is nothing to look at the flag for: the save completes.
  cancel = true;
  EXPECT_TRUE(save(dir / "a.quarv", "third", {}, hooks));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("third"));
  steps = 0;
  cancel = false;
  // An empty cancel hook is accepted, and three dumps give three steps. The JSON entry adds none,
  // because the writer itself steps in write_dumps alone.
  EXPECT_TRUE(save(dir / "a.quarv", "fourth", dumps, {nullptr, [&] { ++steps; }}));
  EXPECT_EQ(steps, 3);
}

TEST(ArchiveWriter, AStaleTemporaryFileOrLinkIsRemovedNeverFollowed) {
  ScratchDir dir;
  // Three names that end in .tmp: the plain one and the one with sixteen hex digits count as
  // leftovers and go, while the one with "notes" in the middle is no temporary name and must stay.
  file_test::write_file(dir / "a.quarv.tmp", bytes_of("left by an older server"));
  file_test::write_file(dir / "a.quarv.0123456789abcdef.tmp", bytes_of("left by a killed save"));
  file_test::write_file(dir / "a.quarv.notes.tmp", bytes_of("the user's own"));
  ASSERT_TRUE(save(dir / "a.quarv", "one"));
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("one"));
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "a.quarv.notes.tmp"));

  file_test::write_file(dir / "victim", bytes_of("precious"));
  // The link stands at a leftover name. Opening it for writing would truncate the victim, so its
  // unchanged bytes show that the link itself was removed.
  std::filesystem::create_symlink(dir / "victim", dir / "b.quarv.tmp");
  ASSERT_TRUE(save(dir / "b.quarv", "two"));
  EXPECT_EQ(read_file(dir / "victim"), bytes_of("precious"));
  EXPECT_EQ(tag_of(dir / "b.quarv"), tagged("two"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "b.quarv"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "b.quarv.tmp"));
}

// A sweep over a folder (the autosave folder at start) leaves a file a save
// is writing alone.
TEST(ArchiveWriter, ASweepRemovesLeftoversButNotASaveInProgress) {
  ScratchDir dir;
  file_test::write_file(dir / "ws-1.quarv.00000000deadbeef.tmp", bytes_of("left by a kill"));
  file_test::write_file(dir / "ws-2.quarv", bytes_of("kept"));
  // This writer stays open during the sweep, so its temporary file has the same kind of name as
  // the leftover but belongs to a running save. The commit at the end proves the file is still
  // usable.
  auto w = project::ArchiveWriter::replacing(dir / "ws-3.quarv");
  ASSERT_TRUE(w);
  project::remove_leftover_temporaries(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "ws-1.quarv.00000000deadbeef.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ws-2.quarv"));
  EXPECT_TRUE(std::filesystem::exists(w->path()));
  ASSERT_TRUE(w->commit());
}

// Two saves to one target: the second waits for the first to be in place
// and then replaces it whole; what a save reported is what was on disk.
TEST(ArchiveWriter, SavesToOneTargetFollowEachOther) {
  ScratchDir dir;
  // An optional lets the test destroy the writer at a chosen moment, which is what releases its
  // hold on the target.
  std::optional<project::ArchiveWriter> first;
  {
    auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
    ASSERT_TRUE(w);
    first.emplace(std::move(*w));
  }
  ASSERT_TRUE(first->write_json_entry("capture.json", R"({"tag":"first"})"));
  std::atomic<bool> second_began{false};
  auto second = std::async(std::launch::async, [&] {
    // Blocks inside replacing until the first writer is gone, so the flag on the next line tells
    // whether the wait is over.
    auto w = project::ArchiveWriter::replacing(dir / "a.quarv");
    second_began = true;
    if (!w) return std::string("refused: ") + w.error().text;
    EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));  // the first one is in place
    if (auto r = w->write_json_entry("capture.json", R"({"tag":"second"})"); !r) return r.error().text;
    if (auto r = w->commit(); !r) return r.error().text;
    return tag_of(dir / "a.quarv");
  });
  // Gives the second save ample time to get past the hold if it did not wait; the flag must still
  // be clear afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(second_began.load());
  // A save to another target is not held up.
  ASSERT_TRUE(save(dir / "b.quarv", "other"));
  ASSERT_TRUE(first->commit());
  EXPECT_EQ(tag_of(dir / "a.quarv"), tagged("first"));
  // The commit puts the file in place but the hold lives as long as the writer. Without this reset
  // the second save would keep waiting and the get below would never return.
  first.reset();
  EXPECT_EQ(second.get(), tagged("second"));
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());

  // A save waiting for the target can be cancelled.
  auto holder = project::ArchiveWriter::replacing(dir / "a.quarv");
  ASSERT_TRUE(holder);
  std::atomic<bool> cancel{false};
  auto waiting = std::async(std::launch::async, [&] {
    auto w = project::ArchiveWriter::replacing(dir / "a.quarv", {}, [&] { return cancel.load(); });
    return w ? std::string("written") : w.error().text;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cancel = true;
  EXPECT_EQ(waiting.get(), "cancelled");
}

TEST(ArchiveWriter, FailuresCarryTheSystemsText) {
  ScratchDir dir;
  auto missing = save(dir / "no-such-folder/a.quarv", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  // A failed save must not create the missing folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

  // A folder or a relative path is refused before anything is written.
  std::filesystem::create_directories(dir / "a.quarv/inside");
  auto blocked = save(dir / "a.quarv", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "the save path is a folder");
  // The one entry is the folder a.quarv itself, so the refused save left no temporary file beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // Appending an empty path adds a trailing separator, so the path names the folder and has no
  // file name part.
  auto trailing = save(dir.path() / "", "x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text, "the save path is a folder");
  auto relative = save("a.quarv", "x");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text, "the save path must be absolute");
  // A relative path would resolve against the working directory, so that is where a stray file
  // would show up.
  EXPECT_FALSE(std::filesystem::exists("a.quarv"));
}

TEST(ArchiveWriter, CreateWritesThePathItIsGiven) {
  ScratchDir dir;
  // The old content is far larger than the new archive. The size check at the end therefore fails
  // if create overwrote the start of the file without truncating it.
  file_test::write_file(dir / "plain.quarv", std::vector<uint8_t>(100000, 7));
  auto w = project::ArchiveWriter::create(dir / "plain.quarv");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_json_entry("capture.json", R"({"tag":"plain"})"));
  // A writer from create has no rename to do, so finish alone completes the file.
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
  // The fixed seed gives the same delays in every run, from 5 to 124 ms. Where a kill lands in the
  // save still depends on the machine's speed.
  std::mt19937 rng(12);
  int killed_mid_save = 0;
  for (int round = 0; round < 20; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child saves over and over until it is killed, so it never returns into the test
      // framework and a kill at any delay can hit a save.
      for (;;) (void)save(dir / "a.quarv", "new", dumps);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 120));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure it is dead before the folder is inspected; otherwise a
    // rename could still happen between the checks.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A leftover temporary file shows that this kill struck before the rename, and adds one to the
    // count.
    killed_mid_save += !temporaries(dir / "a.quarv").empty();
    auto tag = tag_of(dir / "a.quarv");
    ASSERT_TRUE(tag == tagged("old") || tag == tagged("new")) << tag;
    auto opened = project::open_workspace_file(dir / "a.quarv");
    ASSERT_TRUE(opened);
    for (size_t i = 0; i < dumps.size(); ++i) {
      // Two fixed zeros and one digit match the three-digit entry names because there are only
      // eight dumps, 0 to 7.
      auto d = opened->archive->read_dump_entry("trs/ch00" + std::to_string(i) + ".bin");
      ASSERT_TRUE(d && *d) << round << " " << i;
      // Old and new saves carry the same dumps, so this comparison holds whichever of the two
      // files survived.
      EXPECT_EQ((**d)->snapshot().transitions, dumps[i].transitions);
    }
  }
  // Guards the test itself: if no kill had landed during a save, the rounds above would have
  // proved nothing.
  EXPECT_GT(killed_mid_save, 0);
  // The next save clears what the last kill left.
  ASSERT_TRUE(save(dir / "a.quarv", "after", dumps));
  EXPECT_TRUE(temporaries(dir / "a.quarv").empty());
}

TEST(JsonLayout, LaysOutTheArchivesJson) {
  // The cases cover empty objects and arrays staying on one line, punctuation and escaped quotes
  // inside strings left alone, nesting indented by two spaces, existing spaces dropped, and
  // escapes and non-ASCII text kept as written.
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
  // The sizes add up to the position checked below: 8000 + 500 + 20000 + 500 = 29000.
  std::vector<uint8_t> a(8000, 'a'), b(500, 'b'), big(20000, 'c');
  ASSERT_TRUE(sink->write(a));
  ASSERT_TRUE(sink->write(b));  // the first 8000 bytes go to the file
  ASSERT_TRUE(sink->write(big));  // straight through
  ASSERT_TRUE(sink->write(b));
  EXPECT_EQ(sink->position(), 29000u);
  std::vector<uint8_t> x(20, 'x');
  // Covers bytes 7990 to 8009: the last ten of the first block and the first ten of the second.
  ASSERT_TRUE(sink->rewrite(7990, x));   // across the file and the buffer
  // Ends exactly at 29000, the last range still allowed. The next call reaches 29001, one byte too
  // far, and must fail without changing anything.
  ASSERT_TRUE(sink->rewrite(28980, x));  // buffered only
  EXPECT_FALSE(sink->rewrite(28990, std::vector<uint8_t>(11, 'y')));  // beyond the end
  ASSERT_TRUE(sink->close());
  auto got = read_file(dir / "f");
  ASSERT_EQ(got.size(), 29000u);
  // Rebuilds the expected content in memory, with the same two patches, so the comparison covers
  // every byte and not just the rewritten ones.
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
