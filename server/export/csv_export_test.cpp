/*
 * Runs whole exports into a temporary folder and compares the resulting files byte for byte with
 * texts worked out by hand. The first tests check single cells and times through CsvLine and
 * RisingTimes; the later ones build a workspace from level stores or decoder outputs, call
 * export_csv and read the target back. The failure tests then look at what is left behind: the old
 * target, the ".part" name, the free disk space. Expected times assume a rate of 1 MHz, so sample
 * 100 reads 0.000100000.
 */
#include "export/csv_export.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/test_captures.h"
#include "export/test_files.h"
#include "workspace/test_parts.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel::csv_export {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every millisecond so that the wait for decoders costs a test next to nothing, while the
// limit stays at the usual five seconds.
const Timing kFast{1ms, 5s};

using testing_files::slurp;
using testing_files::TempDir;

using testing_captures::store;
using testing_captures::workspace;

// Adds a decoder instance to the workspace and returns its output, through which a test later
// inserts items, bytes or packets as a running decoder would.
std::shared_ptr<script::DecoderOutput> add_instance(Workspace& ws, uint32_t id, std::string name) {
  std::shared_ptr<script::DecoderOutput> out;
  testing_parts::edit_decoders(ws.scripts(), [&](std::vector<DecoderInstance>& d) {
    DecoderInstance i;
    i.id = id;
    i.name = std::move(name);
    // The shared pointer is copied before the instance is moved into the list; after the move `i`
    // no longer holds it.
    out = i.output;
    d.push_back(std::move(i));
  });
  return out;
}

// Only the first character of the chosen separator counts, and a cell is quoted when it holds the
// separator, a quote or a line break.
TEST(CsvLine, SeparatorsQuotingAndPositions) {
  EXPECT_EQ(separator_bytes(""), ";");
  EXPECT_EQ(separator_bytes(", "), ",");
  EXPECT_EQ(separator_bytes("\t"), "\t");
  // The sign takes two bytes in UTF-8, so the cut must fall between characters and not between
  // bytes.
  EXPECT_EQ(separator_bytes("§x"), "§");
  // A lead byte with nothing after it is no character; the replacement character U+FFFD stands in
  // for it.
  EXPECT_EQ(separator_bytes("\xC2"), "\xEF\xBF\xBD");
  struct Case {
    std::string sep;
    std::vector<std::string> cells;
    std::string want;
  };
  const Case cases[] = {
      {";", {"a", "b;c", "say \"hi\"", "x\ny", "plain"}, "a;\"b;c\";\"say \"\"hi\"\"\";\"x\ny\";plain"},
      {"§", {"a§b", "c,d"}, "\"a§b\"§c,d"},
      {"\t", {"a b", "c\rd"}, "a b\t\"c\rd\""},
  };
  for (const auto& c : cases) {
    CsvLine l(c.sep, 1, true, false);
    for (const auto& cell : c.cells) l.push_cell(cell);
    EXPECT_EQ(l.text(), c.want);
  }
  // Sample 1234 at 1 MHz is 0.001234 s. With a decimal comma the time itself holds the separator,
  // so each position cell gets quotes.
  CsvLine t(",", 1'000'000, false, true);
  t.push_position(1234);
  t.push_position(-5);
  EXPECT_EQ(t.text(), "\"0,001234000\",\"-0,000005000\"");
  // A rate of 0 counts as 1, so sample 5 becomes 5 seconds and nothing is divided by zero.
  CsvLine zero(";", 0, false, false);
  zero.push_position(5);
  zero.push_position(0);
  EXPECT_EQ(zero.text(), "5.000000000;0.000000000");
  // The high level is the separator's own digit and is quoted; then come the bare separator 1 and
  // the low level 0.
  CsvLine digits("1", 1, true, false);
  digits.push_level(true);
  digits.push_level(false);
  EXPECT_EQ(digits.text(), "\"1\"10");
  // In state mode the position is the plain sample number; rate and decimal comma have no effect
  // on it.
  CsvLine state(";", 1000, true, true);
  state.push_position(-42);
  EXPECT_EQ(state.text(), "-42");
}

// The fast time text equals "{:.9f}" of the same double, for sample rates
// that divide a second evenly and for those that do not.
TEST(CsvLine, TimesMatchTheGeneralFormatting) {
  const uint64_t rates[] = {0, 1, 3, 7, 1'000, 16'000'000, 24'000'000, 100'000'000, 250'000'000, 333'333'333,
                            500'000'000, 1'000'000'000, 3'000'000'000, 12'345'678'901};
  // A fixed seed makes each run draw the same samples, so a failure can be repeated.
  uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  char buf[kMaxPositionCell];
  for (uint64_t rate : rates) {
    const double sps = 1.0 / static_cast<double>(rate == 0 ? 1 : rate);
    const CsvLine line(";", rate, false, false);
    for (int i = 0; i < 20000; ++i) {
      // Small samples, large ones and everything between.
      const int64_t sample = static_cast<int64_t>(next() >> (next() % 63)) * (i % 7 == 0 ? -1 : 1);
      // The expected value multiplies by the reciprocal, as `sps` is built above. Dividing the
      // sample by the rate can differ in the last bit and so, for large samples, in the printed
      // digits.
      const double x = static_cast<double>(sample) * sps;
      const std::string want = fmt::format("{:.9f}", x);
      // The write functions return the end of the text and add no terminator, hence the string
      // from a pair of pointers.
      ASSERT_EQ(std::string(buf, write_nine_decimals(x, buf)), want) << sample << " at " << rate;
      ASSERT_EQ(std::string(buf, line.write_position(sample, buf)), want) << sample << " at " << rate;
    }
  }
  // Edge values for rounding and range: 0.0009765625 is 2^-10, exactly halfway between two
  // nine-decimal texts, and 9.2e18 lies just below the int64_t limit.
  for (double x : {0.0, 0.5e-9, 1.5e-9, 2.5e-9, 0.0009765625, 1e-300, 4e18, 9.2e18, -9.2e18}) {
    ASSERT_EQ(std::string(buf, write_nine_decimals(x, buf)), fmt::format("{:.9f}", x)) << x;
  }
}

// Times for rising rows equal the one-off form, across second boundaries,
// with either mark, and after a step back.
TEST(CsvLine, RisingTimesMatchTheOneOffForm) {
  const uint64_t steps[] = {0, 1, 7, 999'999'999, 1'000'000'000, 123'456'789'012, 3};
  for (char mark : {'.', ','}) {
    RisingTimes times(mark);
    uint64_t ns = 0;
    char got[kMaxPositionCell], want[kMaxPositionCell];
    for (int i = 0; i < 3000; ++i) {
      // At row 2000 the time falls back to 5 ns, so whatever the object remembers of the earlier
      // seconds must be dropped.
      ns = i == 2000 ? 5 : ns + steps[i % 7];
      // The last row takes the largest time that RisingTimes accepts.
      if (i == 2999) ns = RisingTimes::kRisingBelow - 1;
      std::string w(want, write_nanoseconds(ns, want));
      // Nine decimals follow the mark, so it is the tenth character from the end: index 1 in the
      // 11 characters of "0.000000001".
      if (mark == ',') w[w.size() - 10] = ',';
      ASSERT_EQ(std::string(got, times.write(ns, got)), w) << ns;
    }
  }
}

TEST(CsvExport, LevelsOneRowPerChangeInsideTheRange) {
  TempDir dir;
  // ch0 rises at 100 and falls at 300; ch1 rises at 100 and at the end 400.
  auto ws = workspace({store({{0, false}, {100, true}, {300, false}}, 500),
                       store({{0, true}, {50, false}, {100, true}, {400, false}}, 500)},
                      500);
  Annotations a;
  a.markers = {{100, 1}, {400, 2}, {250, 3}};
  ws->annotations().set(a);
  const std::string n0 = channel_name(*ws, 0), n1 = channel_name(*ws, 1);
  // The markers are given in reverse, 400 before 100, and the range still runs from 100 to 400.
  // Channel 7 has no store and is left out without an error.
  ExportOptions o{.source = "samples", .channels = {0, 1, 7}, .from_marker = 2, .to_marker = 1};
  const fs::path target = dir.path / "levels.csv";
  ASSERT_EQ(export_csv(*ws, target, o, kFast), std::nullopt);
  EXPECT_EQ(slurp(target), "Time;" + n0 + ";" + n1 +
                               "\r\n"
                               "0.000100000;1;1\r\n"  // the change at the range start shows
                               "0.000300000;0;1\r\n"
                               "0.000400000;0;1\r\n");  // the change at the end does not
  EXPECT_FALSE(fs::exists(dir.path / "levels.csv.part"));
  EXPECT_NE(ws->event_log().lines().back().find("exported samples to " + target.string()), std::string::npos);

  // Both markers at one sample: the header and the levels just before it.
  ExportOptions same{.source = "samples", .channels = {1}, .from_marker = 3, .to_marker = 3};
  ASSERT_EQ(export_csv(*ws, target, same, kFast), std::nullopt);
  EXPECT_EQ(slurp(target), "Time;" + n1 + "\r\n0.000250000;1\r\n");

  ExportOptions none{.source = "samples", .channels = {9}};
  // Nothing that can be exported is left once channel 9 is dropped. The refusal must come without
  // replacing the file of the export before it.
  EXPECT_EQ(export_csv(*ws, target, none, kFast), "no channel selected");
  EXPECT_EQ(slurp(target), "Time;" + n1 + "\r\n0.000250000;1\r\n");  // untouched
  EXPECT_EQ(export_csv(*ws, target, {.source = "bits"}, kFast), "unknown export source \"bits\"");
  EXPECT_EQ(export_csv(*ws, "rel.csv", o, kFast), "the export path must be absolute");
  EXPECT_EQ(export_csv(*ws, dir.path, o, kFast), "the export path is a folder");

  const DemoModel* m = DemoModel::from_id("curlew-4");
  // A workspace fresh from create holds no capture, so there are no levels to read.
  auto empty = Workspace::create(nullptr, 2, DemoDevice{m}, 1000, 50);
  EXPECT_EQ(export_csv(*empty, target, o, kFast), "this workspace has no data");
}

// A digit as separator: the level cell of that digit and the times holding
// it are quoted, so the cells of a row change length as levels change.
TEST(CsvExport, LevelsWithADigitSeparator) {
  TempDir dir;
  auto ws = workspace({store({{0, false}, {100, true}, {300, false}}, 500),
                       store({{0, true}, {50, false}, {100, true}, {400, false}}, 500)},
                      500);
  // The header goes through CsvLine because a channel name may hold the digit 1 and would then
  // need quotes, just like a time.
  CsvLine head("1", 1, false, false);
  head.push_cell("Time");
  head.push_cell(channel_name(*ws, 0));
  head.push_cell(channel_name(*ws, 1));
  // Joins the cells with the separator 1. The caller passes the time already quoted where it holds
  // that digit, as in "0.000100000".
  auto row = [](std::string time, bool a, bool b) {
    auto cell = [](bool high) { return std::string(high ? "\"1\"" : "0"); };
    return time + "1" + cell(a) + "1" + cell(b) + "\r\n";
  };
  const fs::path target = dir.path / "digits.csv";
  ASSERT_EQ(export_csv(*ws, target, {.source = "samples", .channels = {0, 1}, .separator = "1"}, kFast), std::nullopt);
  // Six rows: the start, the changes at 50, 100, 300 and 400, and the range end at 500. Both
  // channels change at 100 and share one row.
  EXPECT_EQ(slurp(target), head.text() + "\r\n" + row("0.000000000", false, true) + row("0.000050000", false, false) +
                               row("\"0.000100000\"", true, true) + row("0.000300000", false, true) +
                               row("0.000400000", false, false) + row("0.000500000", false, false));
}

TEST(CsvExport, DecoderColumnsAndSharedRows) {
  TempDir dir;
  auto ws = workspace({}, 1000);
  ws->config().set_geometry({1'000'000, 50});
  auto a = add_instance(*ws, 1, "UART");
  auto b = add_instance(*ws, 2, "SPI");
  a->insert_item({.content = {"tx"}, .start = 10, .end = 12, .channel = 3});
  a->insert_item({.content = {"rx"}, .start = 10, .end = 12, .channel = 1});
  a->insert_item({.content = {}, .start = 20, .end = 22, .channel = 3});
  b->insert_item({.content = {"x;y"}, .start = 10, .end = 11, .channel = 0});
  b->insert_item({.content = {"late"}, .start = 2000, .end = 2001, .channel = 0});  // past the range
  const std::string c1 = channel_name(*ws, 1), c3 = channel_name(*ws, 3);
  const fs::path target = dir.path / "raw.csv";
  // Instance 5 does not exist and is skipped. UART has items on two channels and gets a column for
  // each, ordered by channel although the item on channel 3 came first; SPI used one channel and
  // keeps its bare name.
  ASSERT_EQ(export_csv(*ws, target, {.source = "raw", .instances = {1, 2, 5}}, kFast), std::nullopt);
  EXPECT_EQ(slurp(target), "Time;UART " + c1 + ";UART " + c3 +
                               ";SPI\r\n"
                               "0.000010000;rx;tx;\"x;y\"\r\n"
                               "0.000020000;;;\r\n");

  // Two bytes of one instance at the same position cannot share a cell, so the second opens
  // another row; the byte of SPI joins the first.
  a->add_hex_byte({5, 6, 0, 0x0A});
  a->add_hex_byte({5, 6, 0, 0xFF});
  b->add_hex_byte({5, 6, 0, 0x41});
  ASSERT_EQ(export_csv(*ws, target, {.source = "hex", .instances = {1, 2}, .separator = ","}, kFast), std::nullopt);
  EXPECT_EQ(slurp(target), "Time,UART,SPI\r\n0.000005000,0x0A,0x41\r\n0.000005000,0xFF,\r\n");

  a->add_packet({.title = "Frame \"1\"", .content = "a", .start = 7, .root = true});
  a->add_packet({.title = "sub", .content = "b", .start = 8});
  // Each instance takes two columns, title and content, and the columns follow the order of the
  // ids in the options: SPI before UART.
  ASSERT_EQ(export_csv(*ws, target, {.source = "packets", .instances = {2, 1}}, kFast), std::nullopt);
  EXPECT_EQ(slurp(target), "Time;SPI;DATA;UART;DATA\r\n0.000007000;;;\"Frame \"\"1\"\"\";a\r\n0.000008000;;;sub;b\r\n");

  EXPECT_EQ(export_csv(*ws, target, {.source = "hex", .instances = {9}}, kFast), "no protocol selected");
  EXPECT_EQ(export_csv(*ws, target, {.source = "hex"}, kFast), "no protocol selected");
}

// A row longer than the file's block, and many rows at one position.
TEST(CsvExport, DecoderRowsLongerThanABlockAndCrowdedPositions) {
  TempDir dir;
  auto ws = workspace({}, 1000);
  auto a = add_instance(*ws, 1, "P");
  // One byte block of x's plus a quoted letter: the cell alone exceeds what fits in a block, and
  // its quotes must still be doubled.
  const std::string big = std::string(CsvFile::kBuffer, 'x') + "\"q\"";
  a->add_packet({.title = "big", .content = big, .start = 3, .root = true});
  // All these packets start at sample 4; each keeps its own row, in the order of insertion.
  for (int i = 0; i < 700; ++i) a->add_packet({.title = std::to_string(i), .content = "", .start = 4});
  const fs::path target = dir.path / "p.csv";
  ASSERT_EQ(export_csv(*ws, target, {.source = "packets", .instances = {1}}, kFast), std::nullopt);
  std::string want = "Time;P;DATA\r\n0.000003000;big;\"" + std::string(CsvFile::kBuffer, 'x') + "\"\"q\"\"\"\r\n";
  for (int i = 0; i < 700; ++i) want += "0.000004000;" + std::to_string(i) + ";\r\n";
  // A plain truth check, since EXPECT_EQ would print two texts of over a megabyte on failure.
  EXPECT_TRUE(slurp(target) == want);
}

TEST(CsvExport, WaitsForDecodersAndKeepsTheTargetOnFailure) {
  TempDir dir;
  auto ws = workspace({}, 100);
  auto a = add_instance(*ws, 1, "UART");
  const fs::path target = dir.path / "out.csv";
  { std::ofstream(target) << "old"; }

  // A decoder that keeps running: the export gives up.
  testing_parts::peek_decoders(ws->scripts(), [](auto& d) { d[0].flags.running->store(true); });
  // With a limit of zero the export fails at once instead of holding up the test while the flag
  // stays set.
  EXPECT_EQ(export_csv(*ws, target, {.source = "hex", .instances = {1}}, {1ms, 0s}),
            "a protocol is still decoding: wait for it to finish before exporting.");
  testing_parts::peek_decoders(ws->scripts(), [](auto& d) { d[0].flags.running->store(false); });

  // A cancel during the wait creates nothing.
  std::jthread canceller([&] {
    // The cancel has to land inside the wait: it comes after 20 ms, while the poll interval below
    // is 50 ms.
    std::this_thread::sleep_for(20ms);
    ws->jobs().request_cancel();
  });
  EXPECT_EQ(export_csv(*ws, target, {.source = "hex", .instances = {1}}, {50ms, 5s}), "cancelled");
  canceller.join();
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(dir.path / "out.csv.part"));

  // A link planted where the temporary file goes is removed, not followed.
  const fs::path victim = dir.path / "victim";
  { std::ofstream(victim) << "keep"; }
  fs::create_symlink(victim, dir.path / "out.csv.part");
  a->add_hex_byte({1, 2, 0, 1});
  // Succeeds although the run before was cancelled, so a cancel request must not carry over into
  // the next export.
  ASSERT_EQ(export_csv(*ws, target, {.source = "hex", .instances = {1}}, kFast), std::nullopt);
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(target), "Time;UART\r\n0.000001000;0x01\r\n");
  // symlink_status does not follow links, so this tells a real file from a link renamed into
  // place.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));

  // write_csv itself never writes through an existing name.
  fs::create_symlink(victim, dir.path / "direct");
  // Called directly, without the steps of export_csv that clear the name first, so an existing
  // link has to make it fail.
  EXPECT_TRUE(write_csv(*ws, dir.path / "direct", {.source = "hex", .instances = {1}}).has_value());
  EXPECT_EQ(slurp(victim), "keep");
}

TEST(CsvExport, CancelWhileWritingDeletesThePartFile) {
  TempDir dir;
  auto ws = workspace({}, 1'000'000);
  auto a = add_instance(*ws, 1, "UART");
  for (int64_t i = 0; i < 5000; ++i) a->add_hex_byte({i, i + 1, 0, 1});
  const fs::path target = dir.path / "c.csv";
  { std::ofstream(target) << "old"; }
  // The cancel comes from the progress messages, which the export sends while writing.
  auto rx = ws->subscribe();
  // Declared after `ws` and `rx`, which it uses by reference, so on every way out it is stopped
  // and joined before they go.
  std::jthread watcher([&](std::stop_token st) {
    while (!st.stop_requested()) {
      auto m = rx.try_recv();
      if (m.is_message() && m.message()->find("io_progress") != std::string::npos) {
        ws->jobs().request_cancel();
        return;
      }
      std::this_thread::sleep_for(100us);
    }
  });
  // Slow enough that the cancel lands before the end: many rows.
  for (int64_t i = 0; i < 200000; ++i) a->add_hex_byte({5000 + i, 5001 + i, 0, 2});
  auto out = export_csv(*ws, target, {.source = "hex", .instances = {1}}, kFast);
  watcher.request_stop();
  // Either outcome is allowed, since the export may finish before the cancel arrives. The old
  // content must survive only a cancelled run, but the ".part" file must be gone in both cases.
  if (out) {
    EXPECT_EQ(out, "cancelled");
    EXPECT_EQ(slurp(target), "old");
  }
  EXPECT_FALSE(fs::exists(dir.path / "c.csv.part"));
}

// A small file system of its own, in a mount namespace of this thread's own
// so that nothing outside the test sees it; none where mounting is not
// allowed (not root, or no right to make a namespace).
std::optional<std::string> mount_small_tmpfs(const fs::path& at, size_t bytes) {
  // Returns none once the file system is mounted, else which step failed and why. Threads started
  // later by this one share its namespace.
  if (::unshare(CLONE_NEWNS) != 0) return fmt::format("cannot make a mount namespace: {}", std::strerror(errno));
  // A new namespace may still pass mounts on to the one it was copied from; making the whole tree
  // private stops that before the tmpfs is mounted.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fmt::format("cannot make the mounts private: {}", std::strerror(errno));
  const std::string options = fmt::format("size={}", bytes);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return fmt::format("cannot mount a tmpfs: {}", std::strerror(errno));
  return std::nullopt;
}

// Free space in bytes: available blocks times the fragment size, the unit statvfs counts them in.
// Gives 0 on failure, which the test rejects for the empty disk.
uint64_t free_bytes(const fs::path& p) {
  struct statvfs st{};
  if (::statvfs(p.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// A disk that fills during an export gets its space back when the export
// fails: the next small save there succeeds.
TEST(CsvExport, AFailedExportOnAFullDiskGivesItsSpaceBack) {
  TempDir dir;
  const fs::path disk = dir.path / "disk";
  fs::create_directory(disk);
  if (auto why = mount_small_tmpfs(disk, 1 << 20)) GTEST_SKIP() << "needs a small tmpfs (run as root): " << *why;
  // Unmounts on every way out of the test, and before `dir` goes, as it is declared later.
  // MNT_DETACH works even while something on the disk is still open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const uint64_t empty = free_bytes(disk);
  ASSERT_GT(empty, 0u);

  // About 3 MB of rows for a disk of 1 MB, on the writer thread.
  auto ws = workspace({}, 1'000'000);
  auto a = add_instance(*ws, 1, "UART");
  // A row such as "0.000001000;0x01" with CR LF takes 18 bytes, so 150000 rows make 2.7 MB: more
  // than one block, which brings in the writer thread, and more than the disk holds.
  for (int64_t i = 0; i < 150000; ++i) a->add_hex_byte({i, i + 1, 0, 1});
  auto out = export_csv(*ws, disk / "big.csv", {.source = "hex", .instances = {1}}, kFast);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, std::error_code(ENOSPC, std::system_category()).message());
  EXPECT_FALSE(fs::exists(disk / "big.csv"));
  EXPECT_FALSE(fs::exists(disk / "big.csv.part"));
  // The space returns only when the file is both unlinked and closed, so a descriptor left open
  // would show here.
  EXPECT_EQ(free_bytes(disk), empty);

  // A small file fits again, by the export and by any other writer.
  auto small = workspace({}, 100);
  auto b = add_instance(*small, 1, "UART");
  b->add_hex_byte({1, 2, 0, 1});
  EXPECT_EQ(export_csv(*small, disk / "small.csv", {.source = "hex", .instances = {1}}, kFast), std::nullopt);
  EXPECT_EQ(slurp(disk / "small.csv"), "Time;UART\r\n0.000001000;0x01\r\n");
  const std::string page(256 * 1024, 'x');
  { std::ofstream(disk / "other.bin", std::ios::binary) << page; }
  EXPECT_EQ(fs::file_size(disk / "other.bin"), page.size());
}

}  // namespace
}  // namespace quarvel::csv_export
