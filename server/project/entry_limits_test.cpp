// Small files whose JSON entries expand to tens of millions of values: each
// is probed and loaded, or refused as damaged, within a small memory budget.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/archive/archive_reader.h"
#include "project/archive/file_sink.h"
#include "project/archive/test_files.h"
#include "project/archive/zip_writer.h"
#include "project/entries/entry_readers.h"
#include "project/file_open.h"
#include "project/project.h"
#include "analysis/measures.h"
#include "workspace/annotations_service.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using file_test::ScratchDir;
using file_test::within_memory;

// Any file under 1 MB is probed and loaded within this much memory.
constexpr size_t kBudget = size_t{64} << 20;

const std::string kDevice = R"("device":{"device_key":"curlew-4","device_name":"n","serial":null,"channels":[)"
                            R"({"name":"CH1","color":"#AA5500","ch_label":"CH1"}]})";
const std::string kManifest =
    R"({"format":"quarvel-workspace","format_version":1,"app_version":"x","created":"x",)" + kDevice + "}";
const std::string kCapture = R"({"sample_rate":1000,"total_samples":10,"last_sample":10,"trigger_sample":null)";

// A JSON entry: `head`, `count` copies of `item` between commas, `tail`;
// deflated as the writer stores JSON entries, streamed.
struct Entry {
  std::string name;
  std::string head;
  uint64_t count = 0;
  std::string item;
  std::string tail;
};

fs::path write_archive(const fs::path& path, const std::vector<Entry>& entries) {
  auto sink = FileSink::create_or_truncate(path);
  EXPECT_TRUE(sink);
  zip::Writer w(*sink);
  auto put = [&](std::string_view s) { EXPECT_TRUE(w.write({reinterpret_cast<const uint8_t*>(s.data()), s.size()})); };
  for (const Entry& e : entries) {
    EXPECT_TRUE(w.begin_entry(e.name, zip::kJsonEntryOptions));
    put(e.head);
    std::string block;
    for (int i = 0; i < 4096; ++i) block += e.item + ",";
    uint64_t left = e.count;
    for (; left > 4096; left -= 4096) put(block);
    for (; left > 1; --left) put(e.item + ",");
    if (left == 1) put(e.item);
    put(e.tail);
    EXPECT_TRUE(w.end_entry());
  }
  EXPECT_TRUE(w.finish());
  EXPECT_TRUE(sink->close());
  EXPECT_LT(fs::file_size(path), 1'000'000u) << path;
  return path;
}

Entry manifest() { return {"manifest.json", kManifest, 0, "", ""}; }

// "opened", or the refusal's text.
std::string probe_and_load(const fs::path& path) {
  auto summary = project::open_archive(path);
  if (!summary) return summary.error();
  auto ws = Workspace::create(nullptr, 1, summary->origin, summary->sample_rate, summary->requested_samples);
  auto loaded = project::load(*ws, path, path.parent_path(), true, {});
  return loaded ? "opened" : loaded.error().text;
}

TEST(EntryLimits, ASmallFileOpensOrIsRefusedWithinSixtyFourMegabytes) {
  ScratchDir dir;
  const std::string damaged(project::kDamagedText);
  const std::string manifest_head = kManifest.substr(0, kManifest.size() - 1);
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string outcome;
  } cases[] = {
      // An unknown key's value is checked and skipped, never built.
      {"manifest with a long unknown list", {{"manifest.json", manifest_head + R"(,"pad":[)", 7'000'000, "0", "]}"}},
       "opened"},
      {"unknown key deep in the capture settings",
       {manifest(),
        {"capture.json", kCapture + R"(,"request":{"x":{"y":[)", 1'500'000, R"({"z":[0]})", "]}}}"}},
       "opened"},
      // More text than any entry holds.
      {"manifest with 30 M elements", {{"manifest.json", manifest_head + R"(,"pad":[)", 30'000'000, "0", "]}"}},
       damaged},
      {"logic levels, 120 M", {manifest(), {"capture.json", kCapture + R"(,"request":{"logic_levels":[)",
                                            120'000'000, "0", "]}}"}}, damaged},
      // Lists longer than what they describe.
      {"logic levels, 5 M", {manifest(), {"capture.json", kCapture + R"(,"request":{"logic_levels":[)",
                                          5'000'000, "0", "]}}"}}, damaged},
      {"pulls, 3 M", {manifest(), {"capture.json", kCapture + R"(,"request":{"pulls":[)", 3'000'000, R"("")",
                                   "]}}"}}, damaged},
      {"channels, 1 M", {{"manifest.json", manifest_head.substr(0, manifest_head.find("\"channels\":[") + 12),
                          1'000'000, R"({"name":"","color":"","ch_label":""})", "]}}"}}, damaged},
      {"markers, 3 M", {manifest(), {"annotations.json", R"({"measures":[],"markers":[)", 3'000'000,
                                     R"({"sample":0,"id":1})", "]}"}}, damaged},
      {"markers, 500 k", {manifest(), {"annotations.json", R"({"measures":[],"markers":[)", 500'000,
                                       R"({"id":1,"sample":0})", "]}"}}, damaged},
      {"edited channels, 5 M", {manifest(), {"capture.json", kCapture + R"(,"edited_channels":[)", 5'000'000, "0",
                                             "]}"}}, damaged},
      // A list with nothing to bound it by (trigger steps) stays within the budget.
      {"trigger step cells, 3 M",
       {manifest(), {"capture.json",
                     kCapture + R"(,"request":{"trigger":{"sequence":"a","position":0,"trig_b":{"kind":"none"},)"
                                R"("trig_a":{"kind":"steps","steps":[{"t_min":null,"t_max":null,"cells":[)",
                     3'000'000, R"("")", "]}]}}}}"}},
       damaged},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path path = write_archive(dir / ("f" + std::to_string(i++) + ".quarv"), c.entries);
    EXPECT_TRUE(within_memory(kBudget, [&] { return probe_and_load(path) == c.outcome; })) << c.what;
  }
  // The budget is real: the same child fails when asked for more.
  EXPECT_FALSE(within_memory(kBudget, [] { return std::vector<uint8_t>(2 * kBudget, 1).back() == 1; }));
}

// What a workspace may hold, its file holds and reads back: as many
// markers and measures as a file may keep (their entry read within the
// budget too), and settings lists as long as a file may hold.
// One more marker and the save is refused rather than written unreadable.
TEST(EntryLimits, AWorkspaceAtTheLimitsSavesAndReadsBack) {
  ScratchDir dir;
  std::vector<ChannelDesc> channels(2, ChannelDesc{"CH", "#000000", "CH"});
  auto ws = Workspace::create(nullptr, 1, FileOrigin{"k", "n", std::nullopt, channels}, 1000, 10);
  CaptureRequest request;
  request.pulls.assign(project::kMaxFileChannels, "up");
  request.logic_levels.assign(project::kMaxFileChannels, 1.8f);
  ws->config().set_request(request);
  for (size_t i = 0; i < project::kMaxFileMarkers; ++i) ws->annotations().add_marker(static_cast<int64_t>(i) * 1000);
  std::vector<std::string> kinds;
  for (std::string_view k : measures::kind_names()) kinds.emplace_back(k);
  for (size_t i = 0; i < project::kMaxFileMeasures; ++i)
    ws->annotations().add_measure(NewMeasure{"time", 0, false, 1, 2, kinds, std::nullopt, std::nullopt});
  const fs::path path = dir / "limits.quarv";
  ASSERT_TRUE(project::save_to(*ws, path, {}));

  // Read as a load reads them (a whole load would compute every measure).
  auto opened = project::open_workspace_file(path);
  ASSERT_TRUE(opened);
  auto annotations = opened->archive->read_text_entry("annotations.json");
  auto capture = opened->archive->read_text_entry("capture.json");
  ASSERT_TRUE(annotations && *annotations && capture && *capture);
  EXPECT_TRUE(within_memory(kBudget, [&] {
    auto a = project::from_json_slice<project::AnnotationsFile>(**annotations);
    auto c = project::from_json_slice<project::CaptureFile>(**capture);
    return a && a->markers.size() == project::kMaxFileMarkers && a->measures.size() == project::kMaxFileMeasures &&
           a->measures.back().kinds.size() == kinds.size() && c &&
           c->request.pulls.size() == project::kMaxFileChannels;
  }));
  EXPECT_TRUE(project::open_archive(path));

  ws->annotations().add_marker(1);
  auto refused = project::save_to(*ws, dir / "more.quarv", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "the workspace holds 16385 markers, more than the 16384 a file may hold: remove some to save");
  EXPECT_FALSE(fs::exists(dir / "more.quarv"));
  ws->stop_work();
  ws->gate().close(std::chrono::seconds(30));
}

// An entry longer than the reader takes is refused at saving, not written
// into a file that would never open again; a target already there stays.
TEST(EntryLimits, ASaveRefusesAnEntryItsReaderWouldRefuse) {
  ScratchDir dir;
  std::vector<ChannelDesc> channels(1, ChannelDesc{"CH", "#000000", "CH"});
  auto ws = Workspace::create(nullptr, 1, FileOrigin{"k", "n", std::nullopt, channels}, 1000, 10);
  const fs::path path = dir / "kept.quarv";
  ws->file().set_ui_state(std::string(project::kJsonMaxBytes, ' '));
  ASSERT_TRUE(project::save_to(*ws, path, {}));
  const auto before = fs::file_size(path);

  ws->file().set_ui_state("\"" + std::string(project::kJsonMaxBytes, 'x') + "\"");
  auto refused = project::save_to(*ws, path, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, fmt::format("the workspace's ui_state.json would take {} bytes, more than the {} a "
                                              "file may hold",
                                              project::kJsonMaxBytes + 2, project::kJsonMaxBytes));
  EXPECT_EQ(fs::file_size(path), before);
  EXPECT_TRUE(project::open_archive(path));
  ws->stop_work();
  ws->gate().close(std::chrono::seconds(30));
}

}  // namespace
}  // namespace quarvel
