/*
 * Exercises the file functions through whole script runs: a decoder, a GUI evaluation, a builder
 * and a pattern generator. Each test works in a temporary folder of its own and compares the files
 * on disk, the console lines or the text the script hands back. Access requests go to a
 * process-wide recorder, so the tests that count them empty it before they start.
 */
#include "script/api/file_system_api.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/builder/builder_engine.h"
#include "script/decoder/decoder_test_util.h"
#include "script/gui/gui_eval.h"
#include "script/pattern/pattern_run.h"
#include "scriptlib/script_files.h"

namespace quarvel::script {
namespace {

namespace fs = std::filesystem;
using test_support::fixture;
using test_support::gui_value;
using ::testing::Contains;
using ::testing::HasSubstr;

// The process-wide hook records every request.
struct Requests {
  std::mutex lock;
  std::vector<std::string> seen;
  static Requests& get() {
    static Requests r;
    // A static initialiser installs the hook once, on the first get(). A test must therefore call
    // get() before the run whose requests it wants to see.
    static const bool set = scriptlib::set_file_access_request_hook([](std::string_view file, std::string_view path) {
      std::lock_guard g(r.lock);
      r.seen.push_back(std::string(file) + " " + std::string(path));
    });
    (void)set;
    return r;
  }
  std::vector<std::string> take() {
    // Returns the requests and empties the list under one lock, so none is lost or counted twice.
    std::lock_guard g(lock);
    return std::exchange(seen, {});
  }
};

struct Folder {
  Folder() {
    // The test's name keeps the folders of different tests apart, and the removal below clears
    // what an earlier run under the same name left behind.
    path = fs::temp_directory_path() / ("quarvel-fsapi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  // Binary mode keeps line ends as written. The temporary stream closes at the end of the
  // statement, so the text is on disk before a script opens the file.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path / name, std::ios::binary) << text; }
  // A missing file reads as empty text, so a test for absence has to ask the file system instead.
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path path;
};

// One run of the fixture decoder with its two file items and its own path.
std::vector<std::string> run_file_copy(const Folder& dir, bool granted) {
  test_support::Harness h;
  h.stores.push_back(test_support::store_of({{0, true}}, 100));
  // The src path has a blank on either side, so the copy succeeds only if those are ignored. The
  // third path sits in a text input, which makes it a path of the script's own and not a file
  // item.
  auto in = h.inputs(fixture("file_copy.js"),
                     {gui_value("src", GuiItemType::file_load, " " + dir.file("in.txt") + " "),
                      gui_value("dst", GuiItemType::file_save, dir.file("out.txt")),
                      gui_value("direct", GuiItemType::text_input, dir.file("own.txt"))});
  in.file_access = granted;
  in.file_name = "file_copy.js";
  auto r = run_decoder(std::move(in));
  EXPECT_TRUE(r) << r.error();
  // The empty log makes the caller's own checks fail as well, without touching the missing run.
  if (!r) return {};
  auto step = r->resume(false, snapshot_all(h.stores));
  EXPECT_TRUE(step) << step.error();
  for (auto& l : r->take_log()) h.log.push_back(std::move(l));
  return h.log;
}

TEST(FileSystemApi, GrantedDecoderReadsAndWritesItsItemsAndItsOwnPath) {
  // Drops requests recorded by earlier tests, so that the empty check at the end speaks for this
  // run alone.
  Requests::get().take();
  Folder dir;
  dir.write("in.txt", "hello");
  const auto log = run_file_copy(dir, true);
  EXPECT_EQ(dir.read("out.txt"), "HELLO");
  EXPECT_EQ(dir.read("own.txt"), "ok\nok\n");
  EXPECT_THAT(log, Contains("[info] own path handle 2"));
  // With access granted the script's own path opens without a request.
  EXPECT_TRUE(Requests::get().take().empty());
}

// The form's items work without the grant; only the path from the text input is refused. The
// script tries it twice and gets -1 both times.
TEST(FileSystemApi, UngrantedDecoderKeepsItsItemsAndIsRefusedItsOwnPathAskingOnce) {
  Requests::get().take();
  Folder dir;
  dir.write("in.txt", "hello");
  const auto log = run_file_copy(dir, false);
  EXPECT_EQ(dir.read("out.txt"), "HELLO");
  EXPECT_FALSE(fs::exists(dir.path / "own.txt"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "[info] own path handle -1"), 2);
  const std::string refusal = "[error] file_system_open: \"" + dir.file("own.txt") +
                              "\" is not a file element of this script's GUI. Pass the id of a gui_add_file_save, "
                              "gui_add_file_load or gui_add_directory_path item, or tick \"Enable direct file system "
                              "access for this script\" in the script manager to let it open paths of its own.";
  // Both refused opens log the line, yet the check below finds a single request for the two.
  EXPECT_EQ(std::count(log.begin(), log.end(), refusal), 2);
  EXPECT_EQ(Requests::get().take(), std::vector<std::string>{"file_copy.js " + dir.file("own.txt")});
  // A second run asks again.
  run_file_copy(dir, false);
  // One request again, not zero: the memory of having asked belongs to a run's table, and the
  // second run has a new one.
  EXPECT_EQ(Requests::get().take().size(), 1u);
}

// A GUI run opens the items as the script has drawn them and the values
// applied, not as they were when the run began.
TEST(FileSystemApi, GuiRunSeesTheItemsItDrew) {
  Folder dir;
  dir.write("name.txt", "from file");
  // The value for "f" is supplied before the script has drawn any item. A form captured at the
  // start would have no "f", and the open would fail.
  GuiEvalRequest req;
  req.source = R"(
    function on_draw_gui_decoder() { Quarvel.gui_add_file_load("f", "File", "txt"); }
    function on_eval_gui_decoder() {
      const h = Quarvel.file_system_open("f", "r");
      Quarvel.set_script_instance_name(Quarvel.file_system_read_text(h, "latin1"));
      return "";
    })";
  req.file_name = "name.js";
  req.values = {{"f", dir.file("name.txt"), std::nullopt}};
  auto r = run_gui_eval(req);
  ASSERT_TRUE(r) << r.error();
  // The script passes the text it read to set_script_instance_name, which makes it visible here.
  EXPECT_EQ(r->instance_name, "from file");
  EXPECT_TRUE(r->messages.empty());
}

// The script-facing conversions, in a builder run and a pattern run.
TEST(FileSystemApi, BuilderAndPatternRunsConvertArgumentsAsScriptsExpect) {
  Folder dir;
  // The undefined handle converts to 0, the handle of the file just opened, so the byte list lands
  // in that file. Each wrong call then adds a word to `threw` in place of ending the run.
  const std::string body = R"(
    const h = Quarvel.file_system_open(PATH, "w");
    Quarvel.file_system_write_binary(undefined, [256, -1, 1.9, "7", undefined]);
    let threw = [];
    try { Quarvel.file_system_write_binary(h, new Uint8Array(2)); } catch (e) { threw.push("typed"); }
    try { Quarvel.file_system_write_text(h); } catch (e) { threw.push("args"); }
    try { Quarvel.file_system_open(); } catch (e) { threw.push("open"); }
    Quarvel.file_system_write_text(h, "\u00e9\u20ac", "latin1");
    Quarvel.file_system_close(h);
    const r = Quarvel.file_system_open(PATH);
    Quarvel.console_info_msg(threw.join(",") + " " + r + " " +
                             Quarvel.file_system_read_binary(Quarvel.file_system_open(PATH, "r")).join(","));
  )";
  auto with_path = [&](const std::string& name) {
    return "const PATH = " + std::string("\"") + dir.file(name) + "\";\n";
  };
  // The first five numbers are the byte list after conversion. 233 is é in latin1, and 63 is the
  // question mark written for the euro sign, which latin1 lacks. The -1 comes from opening without
  // a mode.
  const std::string expected = "[info] typed,args,open -1 0,255,1,7,0,233,63";

  BuilderRun b;
  b.source = with_path("b.bin") + "function on_build_signals() {" + body + "}";
  b.context.channel_count = 1;
  b.context.sample_rate = 1000;
  b.samples = 10;
  b.signal_builder = true;
  // PATH is no form item, so the run needs direct access to open it.
  b.file_access = true;
  auto built = run_builder_script(b);
  ASSERT_TRUE(built) << built.error();
  EXPECT_THAT(built->lines, Contains(expected));
  EXPECT_THAT(built->lines, Contains("[error] file_system_open: unknown mode \"\""));

  PatternGeneratorRun p;
  p.source = with_path("p.bin") + "function on_pattern_generate() {" + body + "}";
  p.context.channel_count = 36;
  p.context.sample_rate = 125'000'000;
  p.samples = 100;
  p.file_access = true;
  auto pattern = run_pattern(p);
  // Lines are taken from the result or from the error, so the comparison works whether or not the
  // run counts as a success.
  const auto& logs = pattern ? pattern->logs : pattern.error().logs;
  EXPECT_THAT(logs, Contains(expected));
}

}  // namespace
}  // namespace quarvel::script
