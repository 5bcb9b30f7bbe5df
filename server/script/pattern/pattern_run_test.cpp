/*
 * Plays small script bodies through run_pattern and checks what comes back: the edges per channel,
 * the number of generated samples, the log lines or the one failure text. make_run turns a body
 * into a complete run, and has_line looks up an exact line in the returned logs. The tests share
 * no state, since a fresh run is built for each script. Most scripts end by themselves; those that
 * loop for ever rely on the preview window filling up or on a stop request, so a regression there
 * shows as a hang and not as a failed expectation.
 */
#include "script/pattern/pattern_run.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace quarvel::script {
namespace {

// The body becomes the inside of on_pattern_generate, so it executes when the entry point is
// called, not when the source is evaluated. The defaults matter to expected texts further down: 36
// channels make index 40 invalid, and the rate of 125000000 gives the clock limit of 62500000,
// half of it.
PatternGeneratorRun make_run(std::string body, int64_t samples = 1000, uint64_t rate = 125'000'000) {
  PatternGeneratorRun run;
  run.source = "function on_pattern_generate() {\n" + std::move(body) + "\n}\n";
  run.context.channel_count = 36;
  run.context.sample_rate = rate;
  run.samples = samples;
  return run;
}

// Compares whole lines, prefix such as "[warn] " included; a partial match does not count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The total is 10 + 4 * (10 + 10) + 10 = 100 samples. Channel 0 is high in the first step, then
// low and high in each of the four loop rounds, and low in the last step, so it changes at 0, 10,
// 20 and so on up to 90: ten edges.
TEST(PatternRun, StepsAndLoopsPreviewAsTransitions) {
  auto out = run_pattern(make_run(R"(
    Quarvel.builder_set_io(0, Quarvel.io_type.push_pull);
    Quarvel.builder_set_io(1, Quarvel.io_type.push_pull);
    Quarvel.builder_add_step([1, 0], 10);
    Quarvel.builder_loop_start(4);
    Quarvel.builder_add_step([0, 1], 10);
    Quarvel.builder_add_step([1, 1], 10);
    Quarvel.builder_loop_end();
    Quarvel.builder_add_step([0, 0], 10);
    Quarvel.builder_start_chunk();
  )"));
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->generated, 100);
  // Checked with ASSERT because the lines below index the list and dereference its entries.
  ASSERT_EQ(out->channels.size(), 36u);
  const auto& ch0 = *out->channels[0];
  ASSERT_EQ(ch0.size(), 10u);
  EXPECT_EQ(ch0[0], (Edge{0, true}));
  EXPECT_EQ(ch0[1], (Edge{10, false}));
  EXPECT_EQ(ch0.back(), (Edge{90, false}));
  // The steps name only channels 0 and 1. Channel 2 still has an entry, but one without edges.
  EXPECT_TRUE(out->channels[2]->empty());
  EXPECT_FALSE(out->pausable);
}

TEST(PatternRun, SampleModeChunksFillTheWindowExactly) {
  auto out = run_pattern(make_run(R"(
    Quarvel.builder_set_io(0, 0);
    while (true) {
      Quarvel.builder_add_samples(0, 1, 7);
      Quarvel.builder_add_samples(0, 0, 6);
      Quarvel.builder_start_chunk();
    }
  )", 1000));
  ASSERT_TRUE(out) << out.error().text;
  // One round is 7 + 6 = 13 samples, which does not divide 1000: 76 rounds give 988, and the next
  // is cut after 12 of its samples. The script itself has no exit, so the full window is also what
  // ends the run, and that end counts as success.
  EXPECT_EQ(out->generated, 1000);
}

// Each body must end in exactly the listed text, and the same text must appear in the logs with
// the "[error] " prefix. The first case also throws an error of its own after the builder failed,
// which shows that the first failure is the one reported. In the size cases one count of 1e18
// costs 3822162426615 commands, and two of them cost exactly twice that, 7644324853230.
TEST(PatternRun, FailuresAndTheirTexts) {
  struct Case {
    std::string body;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"Quarvel.builder_add_step([1], 5); Quarvel.builder_add_samples(0, 1, 5); throw new Error('mine');",
       "Cannot mix different builder modes"},
      {"Quarvel.builder_start_chunk();", "No any channel configured for output. Aborting."},
      {"Quarvel.builder_set_idle_state(0, true); Quarvel.builder_start_chunk();",
       "Nothing to generate: the script produced no pattern"},
      {"Quarvel.builder_set_io(40, 0);", "Invalid channel index 40"},
      {"Quarvel.builder_set_clock_output(7, true, 1000);", "Invalid clock channel. Possible values: 8, 17, 26, 35"},
      {"for (let i = 0; i < 4; i++) Quarvel.builder_loop_start(2);", "Maximum number of nested loops exceeded (3)"},
      {"Quarvel.builder_loop_end();", "Invalid loop sequence: calling loop_end without any active loops"},
      {"Quarvel.builder_loop_start(2); Quarvel.builder_add_pause();", "Cannot insert pause inside a loop"},
      {"Quarvel.builder_loop_start(2); Quarvel.builder_add_step([1], 5); Quarvel.builder_start_chunk();",
       "Cannot start chunk because one or more loop are still open"},
      // Counts no device memory holds fail at once instead of splitting for ever.
      {"Quarvel.builder_add_step([1], 1e18);", "Chunk too big for the device memory (3822162426615 commands, max 230000)"},
      {"Quarvel.builder_loop_start(2); Quarvel.builder_add_step([1], 1e18);",
       "Chunk too big for the device memory (3822162426615 commands, max 230000)"},
      {"Quarvel.builder_add_samples(0, 1, 1e18); Quarvel.builder_add_samples(0, 0, 1e18); Quarvel.builder_start_chunk();",
       "Chunk too big for the device memory (7644324853230 commands, max 230000)"},
  };
  for (const Case& c : cases) {
    auto out = run_pattern(make_run(c.body));
    // The error is read right after this, so a run that unexpectedly succeeds has to leave the
    // test here.
    ASSERT_FALSE(out) << c.body;
    EXPECT_EQ(out.error().text, c.failure) << c.body;
    EXPECT_TRUE(has_line(out.error().logs, "[error] " + c.failure)) << c.body;
  }
  // Replaces the wrapped source made by make_run, so that the script evaluates without trouble but
  // defines no entry point.
  PatternGeneratorRun missing = make_run("");
  missing.source = "var x = 1;";
  auto out = run_pattern(missing);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "on_pattern_generate not found");
}

// Bad values are refused or clamped with a log line while the run still succeeds, so an "[error]"
// line alone does not mean a failed run. Scripts count channels from 0 and these messages from 1:
// io type 7 on index 2 is reported for channel 3.
TEST(PatternRun, WarningsAndClampsKeepTheRunGoing) {
  auto out = run_pattern(make_run(R"(
    Quarvel.builder_set_io(2, 7);
    Quarvel.builder_set_out_voltage(0, 5000);
    Quarvel.builder_set_clock_output(8, true, 100000000);
    Quarvel.builder_set_clock_output(17, true, 1);
    Quarvel.builder_loop_start(1e12);
    Quarvel.builder_add_step([1], 5);
    Quarvel.builder_loop_end();
    Quarvel.no_such_call(); Quarvel.no_such_call();
    Quarvel.builder_start_chunk();
  )"));
  ASSERT_TRUE(out) << out.error().text;
  const auto& m = out->logs;
  EXPECT_TRUE(has_line(m, "[warn] Unsupported io type on channel 3"));
  EXPECT_TRUE(has_line(m,
                       "[error] Setting output voltage on channel (1) failed. Voltage is expressed in millivolts; "
                       "allowed range is 1800mV to 3300mV."));
  EXPECT_TRUE(has_line(m, "[warn] Clock out frequency limited to 62500000 (max) by hardware"));
  EXPECT_TRUE(has_line(m, "[warn] Clock out frequency limited to 7 (min) by hardware"));
  EXPECT_TRUE(has_line(m, "[warn] loop count limited to 268435455 by hardware"));
  // The unknown function is called twice but must be logged once, hence a count and not has_line.
  EXPECT_EQ(std::count(m.begin(), m.end(), "[error] Quarvel.no_such_call is not available during pattern generation"),
            1);
  // The step drives index 0, for which the script never set an io type.
  EXPECT_TRUE(has_line(m,
                       "[warn] Channel 1 is not in an output-capable configuration.\nConstructed signals on that "
                       "channel will have no effect."));
}

// The loop level reads 3 outside loops, 0 inside one loop and 1 inside two, which gives "3,0,1".
// The pause takes one instruction, so 57499 of 57500 remain, and it makes the output pausable. No
// samples are added, so generated stays 0.
TEST(PatternRun, QueriesAnswerFromTheRun) {
  auto out = run_pattern(make_run(R"(
    const q = Quarvel;
    const levels = [q.builder_get_loop_level()];
    q.builder_loop_start(2); levels.push(q.builder_get_loop_level());
    q.builder_loop_start(2); levels.push(q.builder_get_loop_level());
    q.builder_loop_end(); q.builder_loop_end();
    q.builder_add_pause();
    q.console_info_msg(levels.join(",") + " " + q.builder_get_sample_rate() + " " + q.builder_get_max_chunk_size() +
                       " " + q.builder_get_remaining_trs() + " " + q.builder_wait_done() + " " +
                       q.get_device_channels_count() + " " + q.abort_is_requested());
  )"));
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(has_line(out->logs, "[info] 3,0,1 125000000 57500 57499 true 36 false")) << ::testing::PrintToString(out->logs);
  EXPECT_TRUE(out->pausable);
  EXPECT_EQ(out->generated, 0);
}

// A conversion may run script code: the arguments after one that throws are
// not converted, and the preview, which has nothing to wait for, does not
// convert the timeout.
TEST(PatternRun, ArgumentConversionsStopAtTheFirstThatThrows) {
  // The helper arg records its value when it is converted, and thrower throws instead. The 5 and
  // the 7 stand after a thrower and must be missing from the record, leaving 0,1,0.5. A converted
  // timeout would throw outside the try blocks and fail the run.
  auto out = run_pattern(make_run(R"(
    const seen = [];
    const arg = (v) => ({ valueOf() { seen.push(v); return v; } });
    const thrower = (e) => ({ valueOf() { throw e; } });
    const caught = [];
    try { Quarvel.builder_add_samples(arg(0), thrower('level'), arg(5)); } catch (e) { caught.push(e); }
    try { Quarvel.builder_add_cycles(arg(1), arg(0.5), thrower('samples'), arg(7)); } catch (e) { caught.push(e); }
    const waited = Quarvel.builder_wait_done(thrower('timeout'));
    Quarvel.console_info_msg(seen.join(",") + " " + caught.join(",") + " " + waited);
  )"));
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(has_line(out->logs, "[info] 0,1,0.5 level,samples true")) << ::testing::PrintToString(out->logs);
}

TEST(PatternRun, HostileScriptsAreStoppedByTheAbort) {
  const std::vector<std::string> bodies = {
      "while (true) {}",
      "Quarvel.builder_add_cycles(0, 0.5, 2, 1e18);",
      "Quarvel.builder_set_io(0, 0); Quarvel.builder_loop_start(0); Quarvel.builder_add_step([1], 1);"
      " Quarvel.builder_add_step([0], 1); Quarvel.builder_loop_end(); while (true) Quarvel.builder_start_chunk();",
  };
  for (const auto& body : bodies) {
    std::stop_source stop;
    // A window of 2^60 samples is far too long to fill within the test, so only the stop request
    // can end these scripts.
    PatternGeneratorRun run = make_run(body, int64_t{1} << 60);
    run.stop = stop.get_token();
    // Declared after the stop source it refers to, so it is destroyed, and thereby joined, before
    // that source goes away.
    std::jthread stopper([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop.request_stop();
    });
    auto out = run_pattern(run);
    ASSERT_TRUE(out) << body << ": " << out.error().text;  // an abandoned run is a partial preview
  }
}

}  // namespace
}  // namespace quarvel::script
