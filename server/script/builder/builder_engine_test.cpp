/*
 * Feeds small scripts to run_builder_script and compares the transitions, console lines or error
 * text that come back. builder() sets up a run with four channels at 1 MHz, and calls() wraps a
 * few statements in on_build_signals on top of it. The scripts report return values through
 * console lines, since nothing else carries them out of a run. Most tests use a limit of 100
 * samples, small enough to trace a full channel by hand.
 */
#include "script/builder/builder_engine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/gui/gui_description.h"

namespace quarvel::script {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Passing false for signal_builder makes the run look for on_build_demo_signals and use the
// decoder's form instead.
BuilderRun builder(std::string body, int64_t samples = 100, bool signal_builder = true) {
  BuilderRun r;
  r.source = std::move(body);
  r.context.device_name = "Demo";
  r.context.sample_rate = 1000000;
  r.context.channel_count = 4;
  r.samples = samples;
  r.signal_builder = signal_builder;
  return r;
}

// The script `body` runs inside on_build_signals and reports with console lines.
BuilderRun calls(const std::string& body, int64_t samples = 100) {
  return builder("function on_build_signals() {\n" + body + "\n}", samples);
}

// Each pair is the sample where a level begins and that level, with true for high.
std::vector<Edge> edges(std::initializer_list<std::pair<int64_t, bool>> l) {
  std::vector<Edge> out;
  for (auto [s, v] : l) out.push_back({s, v});
  return out;
}

// The case that fills up has periods of 15 high and 15 low. Three of them take 90 samples, and the
// fourth high run is cut to 10, so the last edge is at 90 and the total is 100.
TEST(BuilderRun, AddsSamplesWithinTheChannelsRoom) {
  // Cases whose calls add nothing finish with one low sample. It creates no edge but marks channel
  // 0 as touched; otherwise the channel would be absent and the check for its presence would fail.
  struct Case {
    const char* name;
    const char* body;
    std::vector<Edge> ch0;
    // The complete list of expected lines, so a stray error line fails the case as well.
    std::vector<std::string> lines;
  } cases[] = {
      {"zero and negative counts add nothing",
       "Quarvel.console_info_msg('' + Quarvel.builder_add_samples(0, 1, 0) + Quarvel.builder_add_samples(0, 1, -5));"
       "Quarvel.builder_add_samples(0, 0, 1);",
       {},
       {"[info] falsefalse"}},
      {"level 0.5 is low, -1 is high",
       "Quarvel.builder_add_samples(0, 0.5, 10); Quarvel.builder_add_samples(0, -1, 5);",
       edges({{10, true}}),
       {}},
      {"the second call is cut at the room, the third refused",
       "var a = Quarvel.builder_add_samples(0, 1, 70), b = Quarvel.builder_add_samples(0, 0, 70),"
       " c = Quarvel.builder_add_samples(0, 1, 1);"
       "Quarvel.console_info_msg([a, b, c, Quarvel.builder_get_samples_acc(0)].join());",
       edges({{0, true}, {70, false}}),
       {"[info] true,true,false,100"}},
      {"runs of one level merge into one transition",
       "Quarvel.builder_add_samples(0, 1, 3); Quarvel.builder_add_samples(0, 1, 4); Quarvel.builder_add_samples(0, 0, 2);"
       "Quarvel.builder_add_samples(0, 1, 1);",
       edges({{0, true}, {7, false}, {9, true}}),
       {}},
      {"one cycle of duty 0.25 over 10 samples: high 2, low 8",
       "Quarvel.builder_add_cycle(0, 0.25, 10); Quarvel.builder_add_samples(0, 1, 1);",
       edges({{0, true}, {2, false}, {10, true}}),
       {}},
      {"five cycles of duty 0 add nothing",
       "Quarvel.builder_add_cycles(0, 0, 10, 5); Quarvel.console_info_msg('' + Quarvel.builder_get_samples_acc(0));"
       "Quarvel.builder_add_samples(0, 0, 1);",
       {},
       {"[info] 0"}},
      {"five cycles of duty 1 add one high period",
       "Quarvel.builder_add_cycles(0, 1, 10, 5); Quarvel.console_info_msg('' + Quarvel.builder_get_samples_acc(0));",
       edges({{0, true}}),
       {"[info] 10"}},
      {"three cycles of duty 0.5",
       "Quarvel.builder_add_cycles(0, 0.5, 10, 3);",
       edges({{0, true}, {5, false}, {10, true}, {15, false}, {20, true}, {25, false}}),
       {}},
      {"a channel that fills up ends the cycles with a shortened run",
       "Quarvel.builder_add_cycles(0, 0.5, 30, 1e18); Quarvel.console_info_msg('' + Quarvel.builder_get_samples_acc(0));",
       edges({{0, true}, {15, false}, {30, true}, {45, false}, {60, true}, {75, false}, {90, true}}),
       {"[info] 100"}},
      {"the total of channel -1 is channel 0's; an invalid channel adds nothing",
       "Quarvel.builder_add_samples(0, 1, 7);"
       "Quarvel.console_info_msg([Quarvel.builder_add_samples(-1, 1, 5), Quarvel.builder_add_samples(4, 1, 5),"
       " Quarvel.builder_get_samples_acc(-1), Quarvel.builder_get_samples_acc(9)].join());",
       edges({{0, true}}),
       {"[info] false,false,7,0"}},
  };
  // Every case gets a run of its own, so totals and lines do not carry over.
  for (const auto& c : cases) {
    auto out = run_builder_script(calls(c.body));
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    ASSERT_EQ(out->channels.size(), 4u) << c.name;
    // Stops here when the channel is absent, because the comparison below dereferences it.
    ASSERT_TRUE(out->channels[0]) << c.name;
    EXPECT_EQ(*out->channels[0], c.ch0) << c.name;
    EXPECT_EQ(out->lines, c.lines) << c.name;
  }
}

TEST(BuilderRun, UntouchedChannelsAreAbsentAndContextIsVisible) {
  // The limit of 5,000,000,000 samples lies beyond the int32 range, so the script must receive it
  // as a double and still print every digit.
  auto out = run_builder_script(calls(
      "Quarvel.builder_add_samples(2, 1, 5);"
      "Quarvel.console_info_msg([Quarvel.builder_get_sample_rate(), Quarvel.get_capture_sample_rate(),"
      " Quarvel.builder_get_maximum_samples_count(), Quarvel.get_device_channels_count(),"
      " Quarvel.is_pre_decoding(), Quarvel.abort_is_requested()].join());"
      "Quarvel.get_device_name(); Quarvel.get_device_name(); Quarvel.report_progress(5);"
      "Quarvel.set_script_instance_name('x');",
      5000000000));
  ASSERT_TRUE(out) << out.error();
  // A channel that received no samples comes back as an empty optional, not as an empty list.
  EXPECT_FALSE(out->channels[0]);
  EXPECT_FALSE(out->channels[1]);
  ASSERT_TRUE(out->channels[2]);
  EXPECT_EQ(*out->channels[2], edges({{0, true}}));
  // get_device_name is called twice but reported once, and the ignored calls to report_progress
  // and set_script_instance_name leave no line.
  EXPECT_THAT(out->lines, ElementsAre("[info] 1000000,1000000,5000000000,4,false,false",
                                      "[error] Quarvel.get_device_name is not available during demo build"));
}

// The script takes both the channel and the count from the form, and its own check allows at most
// 50 samples.
TEST(BuilderRun, ReadsTheConfiguredFormAndHonoursItsRefusal) {
  const std::string source = R"js(
    function on_eval_gui_signal_builder() { return Quarvel.gui_get_value('n') > 50 ? 'too many' : ''; }
    function on_build_signals() {
      Quarvel.builder_add_samples(Quarvel.gui_get_value('ch'), 1, Quarvel.gui_get_value('n'));
      Quarvel.gui_get_value('nope');
    })js";
  // The selector's value 1 sends the samples to channel 1. Only the count differs between the two
  // runs: 20 passes the script's check and 70 does not.
  auto form = [&](const char* n) {
    GuiDescription d;
    d.add_ch_selector("ch", "Channel", "CLK", 1);
    d.add_text_input("n", "Samples", n);
    auto r = builder(source);
    r.values = d.items;
    return r;
  };
  auto ok = run_builder_script(form("20"));
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE(ok->channels[1]);
  EXPECT_EQ(*ok->channels[1], edges({{0, true}}));
  // An unknown id is reported as a line, and the run still succeeds.
  EXPECT_THAT(ok->lines, ElementsAre("[error] gui_get_value: unknown id \"nope\""));

  // The refusal arrives as the run's error, with the script's own text after a fixed beginning.
  auto refused = run_builder_script(form("70"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "configuration refused by the script: too many");
}

TEST(BuilderRun, FailuresAreOneText) {
  // The script has an entry function, but the one for the other kind of run, so the demo run does
  // not find its own.
  auto demo = run_builder_script(builder("function on_build_signals() {}", 100, false));
  ASSERT_FALSE(demo);
  EXPECT_EQ(demo.error(), "on_build_demo_signals not found");
  auto missing = run_builder_script(builder("var x = 1;"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "on_build_signals not found");
  auto thrown = run_builder_script(calls("throw new Error('boom');"));
  ASSERT_FALSE(thrown);
  EXPECT_THAT(thrown.error(), HasSubstr("boom"));
  // Only the failure is checked here, because the wording of a syntax error comes from the script
  // engine.
  auto syntax = run_builder_script(builder("function ("));
  ASSERT_FALSE(syntax);
  // Leaving out an argument is an exception in the script, and uncaught it ends the run. Calls
  // with too few arguments are not filled up with undefined.
  auto arity = run_builder_script(calls("Quarvel.builder_add_samples(0, 1);"));
  ASSERT_FALSE(arity);
  EXPECT_THAT(arity.error(), HasSubstr("Error calling function with 2 argument(s) while 3 where expected"));
}

// The refusal can only come from on_eval_gui_decoder, which shows that a demo run asks the
// decoder's function.
TEST(BuilderRun, DemoSignalsUseTheDecoderForm) {
  auto r = builder(R"js(
    function on_eval_gui_decoder() { return 'no'; }
    function on_build_demo_signals() { Quarvel.builder_add_samples(0, 1, 1); })js",
                   100, false);
  auto out = run_builder_script(r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "configuration refused by the script: no");
}

// The script writes 500 lines. The list keeps the first 200, so it begins with w0 and the later
// ones are lost.
TEST(BuilderRun, ConsoleLinesStopAtTwoHundred) {
  auto out = run_builder_script(calls("for (var i = 0; i < 500; i++) Quarvel.console_warning_msg('w' + i);"));
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->lines.size(), 200u);
  EXPECT_EQ(out->lines.front(), "[warn] w0");
}

// The first case is stopped in script code. In the second, one call can add 1,000,000,000 / 2,000
// = 500,000 periods, which pass about 122 looks at the token; once the channel is full, each
// further call returns at its first append and only the script's loop goes on.
TEST(BuilderRun, StopEndsAScriptThatLoopsForever) {
  struct Case {
    const char* name;
    const char* body;
  } cases[] = {
      {"script loop", "for (;;) {}"},
      {"native cycles between polls", "for (;;) Quarvel.builder_add_cycles(0, 0.5, 2000, 1e18);"},
  };
  for (const auto& c : cases) {
    std::stop_source stop;
    auto r = calls(c.body, 1000000000);
    r.stop = stop.get_token();
    // Requests the stop from a second thread, since the run blocks this one. The jthread is
    // declared after the stop source, so it is joined before the source is destroyed.
    std::jthread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop.request_stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto out = run_builder_script(r);
    // A stopped run is an error and does not return the part built so far.
    EXPECT_FALSE(out) << c.name;
    // The limit is wide to allow for slow machines; the stop itself is requested after about 100
    // ms.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << c.name;
  }
}

TEST(BuilderRun, LoadsBuilderObjectsFromTheLibrary) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("quarvel_builder_obj_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The method returns a lone closing brace as text, which would mislead a loader that merely
  // counted braces. The stream is closed at the end of the statement, before the run reads the
  // file.
  std::ofstream(dir / "clock.js") << "Quarvel.BuilderObject = {\n  put: function (ch, n) {"
                                     " Quarvel.builder_add_cycles(ch, 0.5, 2, n); return '}'; }\n};\n";
  auto r = calls("var clk = Quarvel.load_builder_object(\"clock.js\");\nclk.put(3, 2);");
  r.library_dir = dir;
  auto out = run_builder_script(r);
  // Removed before the assertions, because a failing ASSERT leaves the function and would keep the
  // folder.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->channels[3]);
  // put(3, 2) adds two cycles of 2 samples at duty 0.5, so channel 3 changes level at each of the
  // samples 0 to 3.
  EXPECT_EQ(*out->channels[3], edges({{0, true}, {1, false}, {2, true}, {3, false}}));
}

}  // namespace
}  // namespace quarvel::script
