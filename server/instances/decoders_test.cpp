/*
 * Exercises decoders from the file name up to running instances. Name, link and FIFO checks use
 * real directories, while the instance tests use a workspace on a demo device. The decoding test
 * draws a serial line as edges, hands it over as the capture session and polls the output, because
 * the workers run on the gate's threads. Both instance tests finish by closing the gate with a
 * time limit, after telling the workspace to end its work.
 */
#include "instances/decoders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/edge_store.h"
#include "workspace/test_parts.h"
#include "workspace/workspace_facts.h"

namespace quarvel::decoders {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set by the build; the tests need `uart.js` in it.
const fs::path kScripts = QUARVEL_TEST_SCRIPTS_DIR;

TEST(Decoders, ScriptNamesAreCheckedBeforeTheDisk) {
  for (const char* bad : {"../x.js", "a/b.js", "a\\b.js", ".hidden.js", "c:evil.js", "x\x01.js", ""}) {
    // The directory does not exist, so a name that got as far as the disk would give a "cannot
    // read" text instead of the one expected here.
    auto r = read_script_source("/nonexistent", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("invalid script file name \"") + bad + "\"");
  }
  auto missing = read_script_source(kScripts, "no-such-script.js");
  ASSERT_FALSE(missing);
  // rfind() with position 0 is a prefix test; the system's message after it is left open.
  EXPECT_EQ(missing.error().rfind("cannot read no-such-script.js: ", 0), 0u) << missing.error();
  EXPECT_TRUE(read_script_source(kScripts, "uart.js"));
}

// What add_decoder and script_gui run: never a link out of the library,
// and never a FIFO that would hold the job.
TEST(Decoders, ALinkOutOfTheLibraryOrAFifoIsNotRead) {
  // The process id keeps test runs at the same time out of each other's files.
  const fs::path root = fs::temp_directory_path() / ("quarvel-decoders-links-" + std::to_string(::getpid()));
  fs::create_directories(root / "library");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "evil.js") << "function on_decode_signals() {}";
  std::ofstream(root / "library" / "real.js") << "function on_decode_signals() {}";
  fs::create_symlink(root / "outside" / "evil.js", root / "library" / "evil.js");
  fs::create_symlink(root / "library" / "real.js", root / "library" / "alias.js");
  ASSERT_EQ(::mkfifo((root / "library" / "fifo.js").c_str(), 0600), 0);
  auto out = read_script_source(root / "library", "evil.js");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "invalid script file name \"evil.js\"");
  EXPECT_TRUE(read_script_source(root / "library", "alias.js"));
  // Nothing opens the writing end, so a blocking open would hang the test here instead of failing
  // it.
  auto fifo = read_script_source(root / "library", "fifo.js");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "cannot read fifo.js: not a regular file");
  fs::remove_all(root);
}

TEST(Decoders, DemoEntryPoint) {
  EXPECT_TRUE(defines_demo_builder("function on_build_demo_signals() {}"));
  EXPECT_TRUE(defines_demo_builder("function\n  on_build_demo_signals\t(x)"));
  // The name runs on after the part that matches, so no `(` follows it.
  EXPECT_FALSE(defines_demo_builder("function on_build_demo_signals_x()"));
  // Without the keyword this is a call, not a definition.
  EXPECT_FALSE(defines_demo_builder("on_build_demo_signals()"));
}

// An 8N1 line at 10 samples per bit, idle high, carrying `bytes` from sample 100.
TrsStoreRef uart_line(const std::string& bytes) {
  std::vector<script::Edge> e{{0, true}};
  int64_t at = 100;
  bool level = true;
  auto cell = [&](bool l) {
    // Only a change of level makes an edge. 'H' is 0x48, sent lowest bit first: the start bit and
    // three zero bits share the falling edge at 100, and the line rises at 140.
    if (l != level) e.push_back({at, level = l});
    at += 10;
  };
  for (unsigned char b : bytes) {
    cell(false);
    for (int i = 0; i < 8; ++i) cell((b >> i) & 1);
    cell(true);
    // With this gap a byte takes 150 samples, so the second start bit falls at 250.
    at += 50;
  }
  return store_from_transitions(e, at + 100);
}

// Polls every 10 ms for about five seconds and returns as soon as the condition holds.
bool eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(Decoders, AnInstanceDecodesTheCaptureAndIsReplacedRemovedAndShown) {
  const DemoModel* m = DemoModel::from_id("curlew-4");
  // 1,152,000 samples per second at 115,200 baud are the 10 samples per bit that uart_line()
  // draws.
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, 1'152'000, 50);
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample.store(2000);
  status->state.store(5);
  // Set before the instance is added, so the worker finds a capture when it starts.
  ws->set_session(CaptureSession::create({uart_line("Hi!")}, status, std::stop_source{}));

  const std::vector<GuiValue> values{{"ch", "0", {}}, {"baud", "115200", {}}};
  auto cfg = instantiate_job(kScripts, "uart.js", script_context(*ws), values, false);
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_FALSE(cfg->gui.empty());
  const uint32_t id = add_decoder_instance(ws, kScripts, "uart.js", *cfg).value();
  EXPECT_EQ(id, 1u);
  EXPECT_TRUE(ws->file().dirty());
  // Kept past the update below, where the replacement's output must be a different object.
  auto out = ws->scripts().decoder_outputs().at(0).output;
  ASSERT_TRUE(eventually([&] { return out->hex_count() == 3; })) << out->hex_count();
  auto hex = out->hex_page(0, 10);
  EXPECT_EQ(hex.bytes[0].value, 'H');
  EXPECT_EQ(hex.bytes[2].value, '!');
  EXPECT_EQ(out->item_count(), 3u);

  // A second instance, then the first updated: it moves to the end with its id.
  const uint32_t second = add_decoder_instance(ws, kScripts, "uart.js", *cfg).value();
  EXPECT_EQ(second, 2u);
  update_decoder_instance(ws, kScripts, id, "uart.js", *cfg);
  auto list = ws->scripts().decoder_outputs();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 2u);
  EXPECT_EQ(list[1].id, 1u);
  EXPECT_NE(list[1].output, out);  // a fresh output
  ASSERT_TRUE(eventually([&] { return list[1].output->hex_count() == 3; }));

  auto config = decoder_config(*ws, 9, 1);
  // 9 is the request id, which the answer repeats; the instance asked for is 1.
  EXPECT_EQ(config.id, 9u);
  EXPECT_EQ(config.n_pages, 1u);
  EXPECT_FALSE(config.error);
  EXPECT_EQ(config.items.size(), cfg->gui.size());
  auto unknown = decoder_config(*ws, 9, 77);
  EXPECT_EQ(unknown.error, "decoder instance not found");
  EXPECT_TRUE(unknown.items.empty());

  stop_decoder(*ws, 2);
  relaunch_decoder(*ws, 77);  // nothing
  remove_decoder(*ws, 1);
  // An id that is not listed must leave the other instance in place.
  remove_decoder(*ws, 55);
  ASSERT_EQ(ws->scripts().decoder_outputs().size(), 1u);
  // Instance 2 was stopped, not removed, so its script can still be looked up.
  EXPECT_EQ(decoder_script(*ws, 2)->first, "uart.js");
  EXPECT_FALSE(decoder_script(*ws, 1));
  EXPECT_EQ(ws->scripts().take_decoder_id(), 3u);  // ids are never reused
  ws->close();
  EXPECT_TRUE(ws->gate().close(5s));
}

// A workspace holds a bounded number of decoders: the one past the cap is
// refused with its text and starts nothing; a removed one makes room.
TEST(Decoders, AddingPastTheCapIsRefused) {
  const DemoModel* m = DemoModel::from_id("curlew-4");
  auto ws = Workspace::create(nullptr, 1, DemoDevice{m}, 1'152'000, 50);
  // The source travels in the config and adding does not read the file, so `idle.js` need not
  // exist.
  const InstanceConfig cfg{"idle", {}, "function on_decode_signals(resume) { return true; }"};
  for (uint32_t i = 0; i < kMaxDecoderInstances; ++i) ASSERT_TRUE(add_decoder_instance(ws, kScripts, "idle.js", cfg));
  auto refused = add_decoder_instance(ws, kScripts, "idle.js", cfg);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "a workspace holds at most 256 decoders");
  EXPECT_EQ(ws->scripts().decoder_count(), kMaxDecoderInstances);
  // Room is made at once, even while the removed decoder's threads are still ending, because the
  // cap counts list entries.
  remove_decoder(*ws, ws->scripts().decoders().front().id);
  EXPECT_TRUE(add_decoder_instance(ws, kScripts, "idle.js", cfg));
  ws->stop_work();
  // Hundreds of workers and tickers have to end within this limit.
  EXPECT_TRUE(ws->gate().close(30s));
}

TEST(Decoders, FormsOfMissingAndRefusingScripts) {
  // The refusal arrives inside the form message, with the request id kept, so the caller can match
  // it.
  auto gui = gui_job(4, kScripts, "../uart.js", 0, {}, {}, false);
  EXPECT_EQ(gui.id, 4u);
  EXPECT_EQ(gui.error, "invalid script file name \"../uart.js\"");
  // Asks for page 3 of a form that has only page 0; the answer names the page really reached.
  auto ok = gui_job(5, kScripts, "uart.js", 3, {}, {}, false);
  EXPECT_FALSE(ok.error) << *ok.error;
  EXPECT_EQ(ok.page, 0u);  // a one-page form
  EXPECT_FALSE(ok.items.empty());
  auto none = instantiate_job(kScripts, "nope.js", {}, {}, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().rfind("cannot read nope.js: ", 0), 0u);
}

// A name set by the script wins even when empty, while a NAME of blanks in the header counts as
// none and gives way to the file name.
TEST(Decoders, InstanceNameFromTheScriptThenItsHeaderThenTheFileName) {
  const fs::path dir = fs::temp_directory_path() / ("quarvel-names-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* file;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"plain.js", "function on_draw_gui_decoder() {} function on_decode_signals() {}", "plain.js"},
      {"header.js", "/* <NAME> Bus watcher </NAME> */ function on_draw_gui_decoder() {} function on_decode_signals() {}",
       "Bus watcher"},
      {"blank.js", "/* <NAME>  </NAME> */ function on_draw_gui_decoder() {} function on_decode_signals() {}",
       "blank.js"},
      {"set.js",
       "/* <NAME>Header</NAME> */ function on_draw_gui_decoder() { Quarvel.set_script_instance_name('Set'); }"
       " function on_decode_signals() {}",
       "Set"},
      {"empty.js",
       "/* <NAME>Header</NAME> */ function on_draw_gui_decoder() { Quarvel.set_script_instance_name(''); }"
       " function on_decode_signals() {}",
       ""},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line reads it.
    std::ofstream(dir / c.file) << c.text;
    auto cfg = instantiate_job(dir, c.file, {}, {}, false);
    ASSERT_TRUE(cfg) << c.file << ": " << cfg.error();
    EXPECT_EQ(cfg->name, c.want) << c.file;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarvel::decoders
