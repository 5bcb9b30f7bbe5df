/*
 * Exercises the generator slot, the instantiation job, device runs and the round trip through a
 * project file, on real workspaces. Device runs go through the callback of device_job_of with a
 * GeneratorDouble in place of hardware, and their results are read from the workspace log, its
 * events and the handles the double shares. Several checks compare JSON text literally, so the
 * order of fields in the generator message matters to them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>
#include <thread>

#include <fmt/format.h>

#include "instances/library_instances.h"
#include "instances/pattern_jobs.h"
#include "instances/pattern_slot.h"
#include "project/file_entries.h"
#include "project/file_open.h"
#include "project/project.h"
#include "script/pattern/generator_double.h"
#include "workspace/workspace.h"
#include "workspace/workspace_facts.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

const fs::path kLibrary = QUARVEL_TEST_SCRIPTS_DIR;

// For workspaces that load a project: it supplies the object that re-creates saved instances. The
// null grants mean that scripts run without file access.
EnvironmentRef library_env() {
  auto env = std::make_shared<WorkspaceEnvironment>();
  env->script_instances = std::make_shared<LibraryScriptInstances>(nullptr);
  return env;
}

// A demo workspace at 1,000,000 samples per second with 5000 samples requested.
WorkspaceRef make_ws(EnvironmentRef env = nullptr, uint64_t id = 1) {
  const DemoModel* m = DemoModel::from_id("ospreys");
  return Workspace::create(std::move(env), id, DemoDevice{m}, 1000000, 5000);
}

// Takes what is already queued and stops at the first empty receive without waiting, so it has to
// be called after the action that sends the events.
std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

// Matches part of a line, so a caller can give just the text that matters.
bool logged(const Workspace& ws, std::string_view text) {
  for (const auto& l : ws.event_log().lines())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Takes the source before the form, the reverse of the order in InstanceDefinition, so that tests
// without a form can leave it out.
InstanceDefinition definition(std::string name, std::string source, std::vector<GuiItem> gui = {}) {
  return InstanceDefinition{std::move(name), std::move(gui), std::move(source)};
}

// One workspace goes through all the steps, and each expectation depends on the state left by the
// ones before.
TEST(PatternSlot, ReplacingKeepsTheFlagsAndRemovingLeavesGenerateOnTrigger) {
  auto ws = make_ws();
  EXPECT_EQ(pattern::pattern_generator_message(*ws), R"({"type":"pattern_generator","generator":null,"generate_on_trigger":true})");
  // An empty slot stays empty, yet the workspace counts as changed.
  pattern::set_pattern_enabled(*ws, false);
  EXPECT_FALSE(ws->scripts().pattern_generator());
  EXPECT_TRUE(ws->file().dirty());

  pattern::set_pattern(*ws, "a.js", definition("A", "function on_pattern_generate() {}"));
  EXPECT_EQ(pattern::pattern_generator_message(*ws),
            R"({"type":"pattern_generator","generator":{"instance_id":1,"file_name":"a.js","name":"A","enabled":true,"pausable":false,"paused":false},"generate_on_trigger":true})");
  // This and the next line move both flags away from their starting values, so a replacement that
  // reset either one would be noticed.
  pattern::set_pattern_enabled(*ws, false);
  ws->scripts().set_pausable(true);
  pattern::set_pattern(*ws, "b.js", definition("B", "function on_pattern_generate() {}"));
  EXPECT_THAT(pattern::pattern_generator_message(*ws),
              HasSubstr(R"({"instance_id":1,"file_name":"b.js","name":"B","enabled":false,"pausable":true,"paused":false})"));
  EXPECT_TRUE(logged(*ws, "pattern generator: B attached"));
  EXPECT_EQ(pattern::pattern_script(*ws), (std::pair<std::string, std::string>{"b.js", "function on_pattern_generate() {}"}));

  // Turned off first because it starts on; a removal that reset it would show in the message
  // below.
  pattern::set_generate_on_trigger(*ws, false);
  pattern::remove_pattern(*ws);
  EXPECT_TRUE(logged(*ws, "pattern generator: removed"));
  EXPECT_EQ(pattern::pattern_generator_message(*ws), R"({"type":"pattern_generator","generator":null,"generate_on_trigger":false})");
  EXPECT_FALSE(pattern::pattern_script(*ws));
  // A first attachment after a removal starts enabled and not pausable.
  pattern::set_pattern(*ws, "c.js", definition("C", ""));
  EXPECT_THAT(pattern::pattern_generator_message(*ws), HasSubstr(R"("enabled":true,"pausable":false)"));
}

TEST(PatternSlot, ConfigurationListsTheStoredForm) {
  auto ws = make_ws();
  // The two requests use different ids, 4 and 5, to show that each answer carries its own.
  auto empty = pattern::pattern_config(*ws, 4);
  EXPECT_EQ(std::tuple(empty.id, empty.n_pages, empty.page, empty.items.size()), std::tuple(4u, 1u, 0u, size_t{0}));
  EXPECT_EQ(empty.error, "no pattern generator attached");

  // Page 1 has no item, so the expected 3 pages can only come from the highest id plus one, not
  // from counting the two items.
  GuiItem a{.id = "a"}, b{.id = "b", .page_id = 2};
  pattern::set_pattern(*ws, "a.js", definition("A", "", {a, b}));
  auto full = pattern::pattern_config(*ws, 5);
  EXPECT_EQ(std::tuple(full.id, full.n_pages, full.page), std::tuple(5u, 3u, 0u));
  EXPECT_EQ(full.items, (std::vector<GuiItem>{a, b}));
  EXPECT_FALSE(full.error);
}

TEST(PatternInstantiation, TheEntryPointTestAndTheFormDecide) {
  // The cases fix how the text is matched: white space between the keyword and the name may be of
  // any kind or absent, the name must be followed by an opening parenthesis, with white space
  // allowed before it, and the keyword must stand directly before the name. A call or a longer
  // name does not count.
  struct Case {
    const char* text;
    bool defines;
  } cases[] = {
      {"function on_pattern_generate() {}", true},
      {"function on_pattern_generate(){}", true},
      {"function\ton_pattern_generate\n ()", true},
      {"functionon_pattern_generate(", true},
      {"var f = on_pattern_generate();", false},
      {"function on_pattern_generate_later() {}", false},
      {"function x() {} on_pattern_generate()", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern::defines_pattern_generator(c.text), c.defines) << c.text;

  ScriptContext ctx;
  ctx.channel_count = 18;
  // The value 250 is followed through the form: it must show both in the name the script chooses
  // and in the stored item.
  auto ok = pattern::instantiate_job(kLibrary, "pattern_steps.js", ctx, {{"half", "250"}}, false);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->name, "Steps of 250");
  ASSERT_FALSE(ok->gui.empty());
  EXPECT_EQ(ok->gui[0].value, "250");
  EXPECT_THAT(ok->source, HasSubstr("function on_pattern_generate()"));

  // The entry point is present here, so the error is the script's own refusal of the value, passed
  // on unchanged.
  auto refused = pattern::instantiate_job(kLibrary, "pattern_steps.js", ctx, {{"half", "0"}}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The half period must be at least 1 tick.");
  auto no_entry = pattern::instantiate_job(kLibrary, "pattern_no_entry.js", ctx, {}, false);
  ASSERT_FALSE(no_entry);
  EXPECT_EQ(no_entry.error(), "pattern_no_entry.js has no pattern generator (on_pattern_generate)");
  // A script of another kind fails on the entry point, which is tested before its form is
  // evaluated.
  auto decoder = pattern::instantiate_job(kLibrary, "uart.js", ctx, {}, false);
  ASSERT_FALSE(decoder);
  EXPECT_EQ(decoder.error(), "uart.js has no pattern generator (on_pattern_generate)");

  // No values are given, so the item holds 1000, which the form supplies itself.
  auto page = pattern::gui_job(9, kLibrary, "pattern_steps.js", 0, {}, ctx, false);
  EXPECT_EQ(std::tuple(page.id, page.n_pages, page.page), std::tuple(9u, 1u, 0u));
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].value, "1000");
  EXPECT_FALSE(page.error);
}

// The generator the driver would hand over, with handles the test keeps.
struct Device {
  // Has to stay the first member: the two below are initialised from it, in order of declaration.
  // They share state with the double, so a test can still look at it after the generator was moved
  // into the job.
  std::unique_ptr<script::GeneratorDouble> generator = std::make_unique<script::GeneratorDouble>();
  std::shared_ptr<script::LinkDouble> link = generator->device_link;
  std::shared_ptr<std::vector<std::vector<script::oci::OciInstruction>>> chunks = generator->chunks;
};

// Wraps the body in the entry point and attaches it as "Gen", replacing what the workspace held,
// then returns the job a capture start would get.
hw::PatternJob job_for(const WorkspaceRef& ws, std::string body) {
  pattern::set_pattern(*ws, "gen.js", definition("Gen", "function on_pattern_generate() {\n" + body + "\n}\n"));
  auto job = pattern::device_job_of(ws);
  EXPECT_TRUE(job);
  EXPECT_TRUE(job->generate);
  return std::move(*job);
}

TEST(DeviceGeneration, RunsTheAttachedScriptAndReportsInTheLog) {
  auto ws = make_ws();
  EXPECT_FALSE(pattern::device_job_of(ws));  // nothing attached
  // No run has registered a link yet, so this only logs and never reaches a device.
  pattern::resume_pattern(*ws);
  EXPECT_TRUE(logged(*ws, "pattern generator: nothing to resume (no generation running)"));

  auto job = job_for(ws, R"(
    Quarvel.builder_set_io(0, 0);
    Quarvel.builder_add_step([1], 10);
    Quarvel.builder_add_pause();
    Quarvel.builder_start_chunk();
    Quarvel.builder_wait_done(30);
    Quarvel.console_info_msg("between");
    Quarvel.builder_add_step([0], 10);
    Quarvel.builder_start_chunk();
  )");
  Device dev;
  // Keeps the wait in the script from being satisfied, so it times out after 30 ms. The second
  // chunk expected below shows that a timeout does not end the script.
  dev.generator->ready = false;
  // Subscribed before the run, so the message sent at its end is in the queue.
  auto rx = ws->subscribe();
  // An empty stop token never requests a stop, so the script ends by itself.
  job.generate(std::move(dev.generator), std::stop_token{});
  EXPECT_EQ(dev.chunks->size(), 2u);
  EXPECT_TRUE(logged(*ws, "pattern generator [Gen]: starting"));
  EXPECT_TRUE(logged(*ws, "pattern generator [Gen]: builder_wait_done timed out after 30 ms"));
  EXPECT_TRUE(logged(*ws, "pattern [Gen]: [info] between"));
  EXPECT_TRUE(logged(*ws, "pattern generator [Gen]: done, 2 chunk(s) generated"));
  // The script paused: every client learns that it can be resumed.
  const auto events = drain(rx);
  ASSERT_FALSE(events.empty());
  // The last event is the generator message, which is sent after the outcome is logged.
  EXPECT_THAT(events.back(), HasSubstr(R"("pausable":true,"paused":false)"));

  // The device generator stays registered after the run.
  dev.link->is_paused = true;
  EXPECT_THAT(pattern::pattern_generator_message(*ws), HasSubstr(R"("paused":true)"));
  // A successful restart clears the pause in the double, and the next message reports it because
  // the state is asked of the link each time.
  pattern::resume_pattern(*ws);
  EXPECT_TRUE(logged(*ws, "pattern generator: generation resumed"));
  EXPECT_THAT(pattern::pattern_generator_message(*ws), HasSubstr(R"("paused":false)"));
  dev.link->restart_error = "stall";
  pattern::resume_pattern(*ws);
  EXPECT_TRUE(logged(*ws, "pattern generator: resume failed (stall)"));
  // One restart that worked and one that failed; the resume before the run had no link and is not
  // counted.
  EXPECT_EQ(dev.link->restarts, 2);
}

TEST(DeviceGeneration, FailuresAreLoggedAndADisabledGeneratorMakesNoJob) {
  auto ws = make_ws();
  // The channel index is out of range, so the script fails before it starts a chunk.
  auto job = job_for(ws, "Quarvel.builder_set_io(40, 0);");
  Device dev;
  job.generate(std::move(dev.generator), std::stop_token{});
  // The failure is logged twice: as the script's own error line here, and as the outcome of the
  // run in the next check.
  EXPECT_TRUE(logged(*ws, "pattern [Gen]: [error] Invalid channel index 40"));
  EXPECT_TRUE(logged(*ws, "pattern generator [Gen] failed: Invalid channel index 40"));
  EXPECT_TRUE(dev.chunks->empty());
  // The same job is called again, now without a generator, which returns before anything is run or
  // registered.
  job.generate(nullptr, std::stop_token{});
  EXPECT_TRUE(logged(*ws, "pattern generator [Gen] failed: the device has no pattern generator"));

  // The generator is still attached; being disabled is enough for no job to be made.
  pattern::set_pattern_enabled(*ws, false);
  EXPECT_FALSE(pattern::device_job_of(ws));
}

// An endless script stops when the driver abandons the run, and when the
// workspace closes.
TEST(DeviceGeneration, AnEndlessScriptStopsOnAbortAndOnClose) {
  // Each pass makes its own workspace, because the second one closes it.
  for (bool close : {false, true}) {
    auto ws = make_ws();
    auto job = job_for(ws, R"(
      Quarvel.builder_set_io(0, 0);
      Quarvel.builder_add_step([1], 10);
      Quarvel.builder_start_chunk();
      while (true) {}
    )");
    Device dev;
    // Kept because the generator is moved into the thread. Waiting for the first upload puts the
    // stop after the first chunk, which makes the count of 1 below certain; a logged failure also
    // ends the wait, so a broken script cannot hang the test.
    auto uploaded = dev.generator->uploaded;
    std::stop_source abort;
    // The job blocks until the script ends, so it needs a thread of its own while this one raises
    // the stop.
    std::thread driver([&] { job.generate(std::move(dev.generator), abort.get_token()); });
    while (uploaded->load() == 0 && !logged(*ws, "failed")) std::this_thread::sleep_for(1ms);
    if (close) ws->close();
    else abort.request_stop();
    driver.join();
    // A stopped run counts as done, not failed, and reports the chunks generated up to then.
    EXPECT_TRUE(logged(*ws, "pattern generator [Gen]: done, 1 chunk(s) generated")) << close;
  }
}

TEST(PatternFile, TheGeneratorSurvivesASaveAndALoad) {
  // Shared by both workspaces, since the load needs its script instances to re-create the
  // generator.
  auto env = library_env();
  auto ws = make_ws(env);
  auto def = pattern::instantiate_job(kLibrary, "pattern_steps.js", script_context(*ws), {{"half", "250"}}, false);
  ASSERT_TRUE(def) << def.error();
  pattern::set_pattern(*ws, "pattern_steps.js", std::move(*def));
  // Both switches are turned off because they start on; finding them off after the load proves
  // that they came from the file.
  pattern::set_pattern_enabled(*ws, false);
  pattern::set_generate_on_trigger(*ws, false);
  auto saved = project::pattern_file_of(*ws);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->instance.script_version, "1.2");

  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / fmt::format("quarvel-pattern-file-{}", getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "p.quarv";
  ASSERT_TRUE(project::save_to(*ws, file, {}));
  auto summary = project::open_archive(file);
  ASSERT_TRUE(summary) << summary.error();
  // The second workspace takes its origin, rate and sample count from the archive, so the load
  // goes into one of the same geometry.
  auto loaded = Workspace::create(env, 2, summary->origin, summary->sample_rate, summary->requested_samples);
  // Subscribed before the load, so that its announcement of the generator can be found below.
  auto rx = loaded->subscribe();
  ASSERT_TRUE(project::load(*loaded, file, kLibrary, true, {}));
  // The files are not needed once loaded, and removing them here means a failed check below leaves
  // none behind.
  fs::remove_all(dir);

  const auto p = loaded->scripts().pattern_generator();
  // A generator that could not be restored leaves this empty, so the event log is printed to help
  // find the reason.
  ASSERT_TRUE(p) << fmt::format("{}", fmt::join(loaded->event_log().lines(), "\n"));
  EXPECT_EQ(std::tuple(p->file_name, p->name, p->enabled), std::tuple(std::string("pattern_steps.js"), std::string("Steps of 250"), false));
  ASSERT_FALSE(p->gui.empty());
  // The form alone would give 1000, so 250 shows that the saved value was used.
  EXPECT_EQ(p->gui[0].value, "250");
  EXPECT_EQ(p->source, ws->scripts().pattern_generator()->source);
  EXPECT_FALSE(loaded->config().generate_on_trigger());
  // The announcement may be at any place among the events of the load, so all of them are
  // searched.
  bool announced = false;
  for (const auto& e : drain(rx)) announced |= e.find(R"("name":"Steps of 250","enabled":false)") != std::string::npos;
  EXPECT_TRUE(announced);
}

}  // namespace
}  // namespace quarvel
