// Level exports cut into bands that several threads format.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/csv_rows.h"
#include "export/test_captures.h"
#include "export/test_files.h"
#include "workspace/workspace.h"

namespace quarvel::csv_export {
namespace {

namespace fs = std::filesystem;

using testing_files::slurp;
using testing_files::TempDir;

using testing_captures::store;
using testing_captures::workspace;

// Cut into bands formatted by several threads, a level export writes the
// same bytes as on one thread: every line form, ranges that start and end
// between changes, a channel without changes.
TEST(CsvExport, LevelBandsWriteWhatOneThreadWrites) {
  TempDir dir;
  // A fixed seed makes each test run build the same captures, so a mismatch can be repeated. The
  // shift in `next` drops the low bits, which repeat with short periods in a generator that wraps
  // at a power of two.
  uint64_t seed = 7;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  std::vector<TrsStoreRef> stores;
  for (int c = 0; c < 5; ++c) {
    std::vector<std::pair<int64_t, bool>> edges{{0, c % 2 == 0}};
    // Steps between changes run from 1 to `gap` samples: up to 3 on channel 0, 43 on channel 1, 83
    // on channel 2 and 9000 on channel 3, so dense and sparse channels meet in one export. Channel
    // 4 keeps just its first entry.
    const uint64_t gap = c == 3 ? 9000 : 3 + 40 * static_cast<uint64_t>(c);
    for (int64_t t = 1; c != 4 && t < 200000; t += 1 + static_cast<int64_t>(next() % gap))
      edges.emplace_back(t, !edges.back().second);
    stores.push_back(store(edges, 200000));
  }
  auto ws = workspace(stores, 200000);
  struct Case {
    std::string sep;
    uint64_t rate;
    bool state, comma;
    Range range;
  };
  const Case cases[] = {
      {";", 1'000'000, false, false, {0, 200000}},  {",", 16'000'000, false, true, {1234, 150001}},
      {"1", 1'000'000, false, false, {0, 200000}},  {";", 3, false, false, {77, 199999}},
      {"\t", 1, true, false, {0, 200000}},
  };
  auto run = [&](const Case& c, LevelWork work, const std::string& name) {
    const fs::path path = dir.path / name;
    // O_EXCL fails on a name already used, so each run needs its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    CsvFile file(fd);
    CsvLine line(separator_bytes(c.sep), c.rate, c.state, c.comma);
    Progress progress(*ws);
    ExportOptions o{.source = "samples", .channels = {0, 1, 2, 3, 4}};
    const Outcome out = write_levels(*ws, file, line, c.range, o, progress, work);
    EXPECT_EQ(file.finish(), std::nullopt);
    // An error text stands in for the file's content, which lets the cancelled run below be
    // compared like the others.
    return out ? *out : slurp(path);
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string one = run(cases[i], {.workers = 0}, fmt::format("one{}", i));
    const std::string bands = run(cases[i], {.band_rows = 301, .workers = 3}, fmt::format("bands{}", i));
    // Guards against a comparison of files too short to be cut: 10000 lines at 301 rows a band
    // make over 30 bands.
    EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 10000) << i;
    // Compared as a bool so that a mismatch prints the two sizes and not two whole files.
    EXPECT_TRUE(one == bands) << i << ": " << one.size() << " vs " << bands.size() << " bytes";
  }
  // A full disk ends the export with its error.
  {
    // Writes to /dev/full fail with ENOSPC although the open succeeds; where it can't be opened,
    // this part is skipped.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      CsvFile file(fd);
      CsvLine line(";", 1'000'000, false, false);
      Progress progress(*ws);
      ExportOptions o{.source = "samples", .channels = {0, 1, 2, 3, 4}};
      // No outcome from the writer, because the file keeps its own error and hands it over in
      // finish().
      EXPECT_EQ(write_levels(*ws, file, line, {0, 200000}, o, progress, {.band_rows = 301, .workers = 3}),
                std::nullopt);
      EXPECT_EQ(file.finish(), std::error_code(ENOSPC, std::system_category()).message());
    }
  }
  // A cancel reaches the threads.
  ws->jobs().request_cancel();
  // Comes last because the cancel is raised on the workspace that all the runs share.
  EXPECT_EQ(run(cases[0], {.band_rows = 301, .workers = 3}, "cancelled"), "cancelled");
}

}  // namespace
}  // namespace quarvel::csv_export
