#include "script/decoder/decoder_run.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/demo.h"
#include "script/decoder/decoder_test_util.h"

namespace quarvel::script {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace quarvel::script::test_support;

std::vector<GuiItem> uart_gui(int ch, int baud) {
  return {gui_value("ch", GuiItemType::ch_selector, std::to_string(ch)),
          gui_value("baud", GuiItemType::baud_selector, std::to_string(baud))};
}

std::vector<std::string> contents(const DecoderOutput& out) {
  std::vector<std::string> v;
  for (const auto& it : out.items_from(0, INT64_MAX, 0)) v.push_back(it.content.empty() ? "" : it.content[0]);
  return v;
}

TEST(DecoderRun, UartScriptDecodesFramesIntoItemsAndHexBytes) {
  Harness h;
  uint64_t end = 0;
  const std::vector<uint8_t> bytes{0x55, 0x00, 0xFF, 0x41, 0x80};
  auto edges = uart_edges(bytes, 16, 100, 2, &end);
  h.stores.push_back(store_of(edges, end));
  ASSERT_EQ(h.run(fixture("uart.js"), uart_gui(0, 1'000'000)), "");
  EXPECT_EQ(h.output->item_count(), 5u);
  EXPECT_THAT(contents(*h.output), ElementsAre("0x55", "0x00", "0xFF", "0x41", "0x80"));
  auto page = h.output->hex_page(0, 10);
  ASSERT_EQ(page.bytes.size(), 5u);
  EXPECT_EQ(page.bytes[0].value, 0x55);
  EXPECT_EQ(page.bytes[0].start, 100);
  EXPECT_EQ(page.bytes[0].end, 260);  // the item's range
  EXPECT_THAT(h.log, ::testing::IsEmpty());
}

// A capture that grows: each resume decodes what arrived, a frame cut by the
// end of the data is decoded once the rest arrives.
TEST(DecoderRun, UartResumesAcrossGrowingData) {
  Harness h;
  uint64_t end = 0;
  const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6};
  auto edges = uart_edges(bytes, 16, 100, 1, &end);
  auto store = TrsStore::create();
  auto w = store->writer();
  h.stores.push_back(store);
  auto run = run_decoder(h.inputs(fixture("uart.js"), uart_gui(0, 1'000'000)));
  ASSERT_TRUE(run) << run.error();
  bool first = true;
  size_t i = 1;  // edges[0] is the initial level
  for (uint64_t upto : {400u, 700u, static_cast<unsigned>(end)}) {
    for (; i < edges.size() && edges[i].first < upto; ++i) w.push(edges[i].first, edges[i].second);
    w.hold_until(upto, edges[i - 1].second);
    w.publish();
    ++h.generation;
    ASSERT_TRUE(run->resume(!first, snapshot_all(h.stores)));
    first = false;
  }
  EXPECT_THAT(contents(*h.output), ElementsAre("0x01", "0x02", "0x03", "0x04", "0x05", "0x06"));
}

// What a decoder reads first from a demo capture: the stored initial level
// at sample 0, which for a channel given high from sample 0 is high, with no
// change on sample 0 after it; a channel given nothing stays low.
TEST(DecoderRun, FirstTransitionsOfADemoCapture) {
  std::vector<TrsStoreRef> stores;
  std::vector<TrsWriter> writers;
  for (int i = 0; i < 3; ++i) {
    stores.push_back(TrsStore::create());
    writers.push_back(stores.back()->writer());
  }
  demo::SignalSource source = [](std::stop_token) {
    return std::vector<std::optional<demo::ChannelEdges>>{
        demo::ChannelEdges{{0, false}, {100, true}, {200, false}}, demo::ChannelEdges{{0, true}, {100, false}},
        demo::ChannelEdges{}};
  };
  std::stop_source stop;
  demo::run(std::move(writers), std::make_shared<CaptureStatus>(), stop.get_token(), 1000, 1, source,
            demo::Pacing{std::chrono::milliseconds(0)});
  Harness h;
  h.stores = stores;
  ASSERT_EQ(h.run("function on_decode_signals() { const Q = Quarvel;"
                  "  for (let c = 0; c < 3; c++) { const o = [];"
                  "    for (let k = 0; k < 3; k++) { const t = Q.trs_get_next(c); o.push(t.sample_index + ':' + t.value); }"
                  "    Q.console_info_msg(o.join(' ')); } }"),
            "");
  EXPECT_THAT(h.log, ElementsAre("[info] 0:0 100:1 200:0", "[info] 0:1 100:0 100:0", "[info] 0:0 0:0 0:0"));
}

// Entries that share a sample (a store's initial level and a change on
// sample 0, as a capture that starts high writes them) keep their places
// when newer snapshots replace the cursor's: each step reads on where the
// last one stopped, after trs_get_next and after trs_get_before alike.
TEST(DecoderRun, CursorsKeepEntriesOfOneSampleAcrossNewSnapshots) {
  Harness h;
  auto store = TrsStore::create();
  auto w = store->writer();
  h.stores.push_back(store);
  h.live = true;
  const std::string script =
      "var step = 0, seen = [];"
      "function note(t) { seen.push(t.sample_index + ':' + t.value); }"
      "function on_decode_signals(resume) { const Q = Quarvel;"
      "  if (step === 0) { Q.trs_reset(0); note(Q.trs_get_next(0)); }"
      "  else if (step === 1) { while (Q.trs_is_not_last(0)) note(Q.trs_get_next(0)); note(Q.trs_get_before(0, 1)); }"
      "  else if (step === 2) { note(Q.trs_get_next(0)); note(Q.trs_get_next(0)); note(Q.trs_get_previous(0)); }"
      "  else { note(Q.trs_get_next(0)); Q.console_info_msg(seen.join(' ')); }"
      "  step++; }";
  auto run = run_decoder(h.inputs(script));
  ASSERT_TRUE(run) << run.error();
  w.push(0, true);  // the initial level low at 0, then high on sample 0
  w.push(50, false);
  w.hold_until(60, false);
  uint64_t upto = 60;
  for (int k = 0; k < 4; ++k) {
    w.push(upto + 20, k % 2 == 0);
    upto += 40;
    w.hold_until(upto, k % 2 == 0);
    w.publish();
    ++h.generation;
    if (k == 3) h.live = false;
    ASSERT_TRUE(run->resume(k != 0, snapshot_all(h.stores)));
  }
  for (auto& l : run->take_log()) h.log.push_back(std::move(l));
  EXPECT_THAT(h.log, ElementsAre("[info] 0:0 0:1 50:0 80:1 120:0 0:1 0:1 50:0 50:0 50:0"));
}

// A line held low past the stop bit (a break): no transition between the
// start bit and the middle of the stop bit. The frame is one 0x00 with a
// framing error and the decoder goes on with the next frame instead of
// decoding the same start bit again.
TEST(DecoderRun, UartBreakIsDecodedOnceAndTheDecoderMovesOn) {
  Harness h;
  OutputLimits limits;
  limits.items = 100;  // a repeating decoder hits this bound at once
  h.output = std::make_shared<DecoderOutput>(limits);
  uint64_t end = 0;
  auto edges = uart_edges({0x41}, 16, 100, 1, &end);
  const uint64_t brk = end;
  edges.emplace_back(brk, false);
  edges.emplace_back(brk + 30 * 16, true);
  uint64_t end2 = 0;
  for (auto& e : uart_edges({0x42}, 16, brk + 32 * 16, 1, &end2)) {
    if (e.first != 0) edges.push_back(e);
  }
  h.stores.push_back(store_of(edges, end2));
  std::atomic<bool> done{false};
  std::jthread stopper([&] {  // a decoder that never ends is stopped, not waited for
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
    h.stop->store(true);
  });
  const std::string err = h.run(fixture("uart.js"), uart_gui(0, 1'000'000));
  done = true;
  ASSERT_EQ(err, "");
  EXPECT_THAT(contents(*h.output), ElementsAre("0x41", "0x00", "0x42"));
  auto items = h.output->items_from(0, INT64_MAX, 0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].start, static_cast<int64_t>(brk));
  EXPECT_EQ(items[1].emphasis, 3);  // no stop bit
  EXPECT_THAT(h.log, ::testing::IsEmpty());
}

TEST(DecoderRun, MissingEntryPointAndRefusedConfiguration) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 10));
  EXPECT_EQ(h.run("var x = 1;"), "run: Error converting from js 'undefined' into type 'function'");
  EXPECT_EQ(h.run("function on_eval_gui_decoder(p) { return p == 1 ? 'no baud' : ''; }\n"
                  "function on_get_n_pages_gui_decoder() { return '3'; }\n"
                  "function on_decode_signals() {}"),
            "init: configuration refused by the script: no baud");
  EXPECT_EQ(h.run("throw 'top';"), "init: top");
  EXPECT_EQ(h.run(std::string("var a = 1;\0", 11)),
            "init: String contained internal null bytes: nul byte found in provided data at position: 10");
}

// The cursor walks of the capture-access functions, as a script sees them.
TEST(DecoderRun, CursorFunctions) {
  Harness h;
  h.stores.push_back(store_of({{0, true}, {10, false}, {20, true}, {30, false}}, 40));
  const char* src = R"js(
    var out = [];
    function p(t) { out.push(t.sample_index + ':' + t.value); }
    function on_decode_signals() {
      const Q = Quarvel;
      p(Q.trs_get_next(0));       // the initial level
      p(Q.trs_get_next(0));
      p(Q.trs_get_previous(0));   // the same again
      p(Q.trs_get_previous(0));   // the one before
      p(Q.trs_get_next(0));       // that one again
      p(Q.trs_get_before(0, 25));
      p(Q.trs_get_next(0));       // what get_before returned
      p(Q.trs_get_before(0, 0));
      p(Q.trs_get_next(-1));      // channel -1 is channel 0
      p(Q.trs_get_next(7));       // no such channel
      Q.trs_get_before(0, 100);
      p(Q.trs_get_next(0)); p(Q.trs_get_next(0));
      out.push(Q.trs_is_not_last(0));
      Q.console_info_msg(out.join(' '));
    })js";
  ASSERT_EQ(h.run(src), "");
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0], "[info] 0:1 10:0 10:0 0:1 0:1 20:1 20:1 0:0 0:1 0:0 30:0 30:0 false");
}

// trs_get_before from wherever the cursor stands agrees with the list of
// transitions, near targets (walked to) and far ones (searched) alike.
TEST(DecoderRun, GetBeforeFromAnyPosition) {
  Harness h;
  std::vector<std::pair<uint64_t, bool>> edges{{0, false}};
  for (uint64_t t = 3; t < 3000; t += 3 + t % 7) edges.emplace_back(t, edges.size() % 2 == 1);
  h.stores.push_back(store_of(edges, 4000));
  const char* src = R"js(
    function on_decode_signals() {
      const Q = Quarvel, all = [];
      Q.trs_reset(0);
      while (Q.trs_is_not_last(0)) all.push(Q.trs_get_next(0).sample_index);
      Q.trs_reset(0);
      let bad = 0, x = 12345;
      for (let i = 0; i < 2000; i++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        const target = x % 3500;
        if (i % 3 == 0) Q.trs_get_next(0);
        const got = Q.trs_get_before(0, target).sample_index;
        let want = 0;
        for (const s of all) if (s < target) want = s;
        if (got !== want || Q.trs_get_next(0).sample_index !== want) bad++;
      }
      Q.console_info_msg('bad ' + bad);
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] bad 0"));
}

// A transition beyond the shortest channel is not available yet.
TEST(DecoderRun, AvailabilityFollowsTheShortestChannel) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 1000));
  h.stores.push_back(store_of({{0, false}}, 5000));
  h.stores.push_back(store_of({{0, false}, {1200, true}}, 5000));
  const char* src = R"js(
    function on_decode_signals() {
      Quarvel.trs_get_next(2);
      Quarvel.console_info_msg(Quarvel.trs_is_not_last(2) + ' ' + Quarvel.get_available_samples());
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] false 1000"));
}

TEST(DecoderRun, BitSamplerRoundsHalvesAwayAndSteps) {
  Harness h;
  h.stores.push_back(store_of({{0, false}, {11, true}, {12, false}, {13, true}, {14, false}, {15, true}}, 40));
  const char* src = R"js(
    function on_decode_signals() {
      const Q = Quarvel;
      Q.bit_sampler_init(0, 10.5, 2);
      const a = [Q.bit_sampler_next(0), Q.bit_sampler_next(0), Q.bit_sampler_next(0)];
      Q.bit_sampler_init(0, 14.4, -1);  // backwards works too
      a.push(Q.bit_sampler_next(0), Q.bit_sampler_next(0), Q.bit_sampler_next(0), Q.bit_sampler_next(9));
      Q.console_info_msg(a.join(''));
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] 1110100"));
}

TEST(DecoderRun, ItemsHexPacketsAndTheirEdgeCases) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  const char* src = R"js(
    function on_decode_signals() {
      const Q = Quarvel;
      Q.dec_item_new(0, 50, 60); Q.dec_item_add_content('b');
      if (Q.dec_item_new(0, 9, 3) !== -2) throw 'no -2';
      Q.dec_item_new(1, 10, 20);   // ends the pending b
      Q.dec_item_add_content('a'); Q.dec_item_add_content('second');
      for (let i = 0; i < 1005; i++) Q.dec_item_add_sample_point(10 + i, i == 0 ? 'x' : 'xy');
      Q.dec_item_emphasize_warning();
      Q.dec_item_end();
      Q.dec_item_add_content('ignored');
      Q.hex_view_add_byte(0, 1, 0, 300);
      Q.hex_view_add_byte(0, 0, 1, -1);
      Q.packet_view_add_packet(true, 2, 5, 6, 'T', 'C', '#1');
      try { Q.packet_view_add_packet(1, 2, 5, 6); } catch (e) { Q.console_info_msg('threw'); }
      Q.dec_item_new(0, 70, 80);  // never ended: not recorded
    })js";
  ASSERT_EQ(h.run(src), "");
  auto items = h.output->items_from(0, INT64_MAX, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].content, (std::vector<std::string>{"a", "second"}));
  EXPECT_EQ(items[0].channel, 1);
  EXPECT_EQ(items[0].emphasis, 2);
  ASSERT_EQ(items[0].points.size(), 1000u);
  EXPECT_EQ(items[0].points[0].kind, 4);
  EXPECT_EQ(items[0].points[1].kind, 3);
  EXPECT_EQ(items[1].content, (std::vector<std::string>{"b"}));
  auto hex = h.output->hex_page(0, 10).bytes;
  ASSERT_EQ(hex.size(), 2u);
  EXPECT_EQ(hex[0], (HexByte{10, 20, 0, 44}));
  EXPECT_EQ(hex[1], (HexByte{0, 1, 0, 255}));
  auto packets = h.output->packets_snapshot();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].title_bg, "#1");
  EXPECT_EQ(packets[0].content_bg, "");
  EXPECT_THAT(h.log, ElementsAre("[error] dec_item_new: start 9 > end 3", "[info] threw"));
}

TEST(DecoderRun, VirtualAnalogChannel) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  ASSERT_EQ(h.run(fixture("vac.js")), "");
  auto vacs = h.output->vacs();
  ASSERT_EQ(vacs.size(), 1u);
  EXPECT_EQ(vacs[0].label, "Ramp");
  EXPECT_EQ(vacs[0].unit, "V");
  EXPECT_EQ(vacs[0].size, 5);
  EXPECT_EQ(vacs[0].samples.size(), 10u);
}

TEST(DecoderRun, ConsoleGuiValuesAndUnknownNames) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  std::vector<GuiItem> gui{gui_value("h", GuiItemType::hidden_txt, "x"), gui_value("c", GuiItemType::combo, "2")};
  const char* src = R"js(
    function on_decode_signals() {
      const Q = Quarvel;
      Q.console_warning_msg('a', 'b');
      Q.console_info_msg(42);
      Q.gui_get_value('nope');
      Q.gui_set_hidden_field('c', 'v');
      Q.gui_set_hidden_field('h', 'y');
      Q.console_info_msg(Q.gui_get_value('h') + Q.gui_get_value('c') + Q.get_api_version());
      Q.no_such_thing(); Q.no_such_thing; quarvel.no_such_thing();
      try { Q.console_info_msg(); } catch (e) { Q.console_error_msg(e.message); }
      Q.report_progress(250);
    })js";
  ASSERT_EQ(h.run(src, gui), "");
  EXPECT_THAT(h.log, ElementsAre("[warn] a", "[info] 42", "[error] gui_get_value: unknown id \"nope\"",
                                 "[error] Unable to set the value of the gui item c. Only items of type \"Hidden\" can "
                                 "be modified in run time",
                                 "[info] y23.1.0", "[error] Quarvel.no_such_thing is not available during decoding",
                                 "[error] Error calling function with 0 argument(s) while 1 where expected"));
  EXPECT_EQ(h.progress->load(), 100);
}

TEST(DecoderRun, PreDecodeNestsAndReturnsItems) {
  Harness h;
  uint64_t end = 0;
  auto edges = uart_edges({0x31, 0x32}, 16, 100, 1, &end);
  h.stores.push_back(store_of(edges, end));
  std::vector<GuiItem> gui = uart_gui(0, 1'000'000);
  ASSERT_EQ(h.run(fixture("nested.js"), gui), "");
  // The nested UART's items come back; only the outer script's items reach the output.
  EXPECT_THAT(contents(*h.output), ElementsAre("text 12"));
  EXPECT_EQ(h.output->hex_page(0, 10).total, 0u);
  EXPECT_THAT(h.log, ElementsAre("[info] 2 0x31 false", "[error] pre_decode: invalid file name \"a..b.js\"",
                                 "[error] pre_decode: invalid file name \"x/uart.js\"",
                                 ::testing::StartsWith("[error] pre_decode(\"missing.js\"): cannot read ")));
}

// A link in the scripts folder that leads out of it is not followed.
TEST(DecoderRun, PreDecodeRefusesLinksOutOfTheScriptsFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("quarvel-predecode-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "lib");
  { std::ofstream(root / "outside.js") << "function on_decode_signals() { Quarvel.console_info_msg('ran'); }"; }
  fs::create_symlink(root / "outside.js", root / "lib" / "link.js");
  { std::ofstream(root / "lib" / "inside.js") << "function on_decode_signals() { Quarvel.console_info_msg('in'); }"; }
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  auto in = h.inputs("function on_decode_signals() { Quarvel.pre_decode('link.js'); Quarvel.pre_decode('inside.js'); }");
  in.scripts_dir = root / "lib";
  auto run = run_decoder(std::move(in));
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->resume(false, snapshot_all(h.stores)));
  auto lines = run->take_log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("the file lies outside the scripts folder"));
  EXPECT_EQ(lines[1], "[info] in");
  fs::remove_all(root);
}

TEST(DecoderRun, PreDecodeDepthLimit) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  ASSERT_EQ(h.run(fixture("recurse.js")), "");
  EXPECT_THAT(h.log, ElementsAre("[error] pre_decode: \"recurse.js\" nests too deep", "[info] depth 4"));
}

// sync_decode on one or two data channels.
TEST(DecoderRun, SyncDecodeWords) {
  Harness h;
  // Clock: rising edges at 10, 20, ..., 80 (falls at 15, 25, ...).
  std::vector<std::pair<uint64_t, bool>> clk{{0, false}};
  for (uint64_t t = 10; t <= 80; t += 10) {
    clk.emplace_back(t, true);
    clk.emplace_back(t + 5, false);
  }
  h.stores.push_back(store_of(clk, 200));
  h.stores.push_back(store_of({{0, true}, {12, false}}, 200));           // 1 then 0s: 0x80
  h.stores.push_back(store_of({{0, false}, {20, true}, {40, false}}, 200));  // changes at edges: old level
  const char* src = R"js(
    function w(r) { return r.signed_words.join(',') + '|' + r.unsigned_words.join(',') + '|' + r.start_sample + '-' +
                    r.end_sample + '|' + r.sampling_points.join(',') + '|' + r.valid_bits; }
    function on_decode_signals() {
      const Q = Quarvel;
      Q.console_info_msg(w(Q.sync_decode(0, [1], 0)));
      Q.console_info_msg(w(Q.sync_decode(0, [1], 0, 1, 0)));
      Q.console_info_msg(w(Q.sync_decode(0, [1, 2], 0)));
      Q.console_info_msg(w(Q.sync_decode(0, [1, 2], 0, 1, 1, 8, 1)));
      Q.console_info_msg(w(Q.sync_decode(0, [1], 0, 1, 1, 8, 0, 3)));
      Q.console_info_msg(w(Q.sync_decode(0, [1], 5, 1, 1, 8, 0, 0, 45)));
      Q.console_info_msg(w(Q.sync_decode(0, [1], 0, -1)));
      Q.sync_decode(0, [], 0); Q.sync_decode(0, [1], 0, 1, 1, 65); Q.sync_decode(0, [1, 2], 0, 1, 1, 7, 1);
      Q.sync_decode(9, [1], 0); Q.sync_decode(0, [1, 8], 0);
      try { Q.sync_decode(0, 1, 0); } catch (e) { Q.console_info_msg('threw'); }
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] -128|128|10-80|10,20,30,40,50,60,70,80|8",
                                 "[info] 1|1|10-80|10,20,30,40,50,60,70,80|8",
                                 // a change exactly at an edge is sampled at its old level
                                 "[info] -128,48|128,48|10-80|10,20,30,40,50,60,70,80|8",
                                 // parallel, msb first: edge 10 gives ch1 bit 6 (ch2, the last, bit 7),
                                 // edge 30 ch2 bit 3, edge 40 ch2 bit 1
                                 "[info] 74|74|10-40|10,20,30,40|8",
                                 // three edges skipped, then the data ends before eight bits: no word
                                 "[info] ||40-80|40,50,60,70,80|5",
                                 // the stop sample ends a partial word, its bits on top
                                 "[info] -128|128|10-40|5,15,25,35|4",
                                 "[info] ||0-0||0",
                                 "[error] sync_decode: invalid data channels array",
                                 "[error] sync_decode: invalid number of bits per word: 65",
                                 "[error] sync_decode: bits_per_word must be divisible by the number of data channels",
                                 "[error] sync_decode: invalid clock channel 9",
                                 "[error] sync_decode: invalid data channel 8", "[info] threw"));
}

// A call that goes on where an earlier one stopped continues with the readers
// that call left; whatever the start, stop and options, its result is the one a
// call with fresh readers gives.
TEST(DecoderRun, SyncDecodeChainedCallsMatchFreshOnes) {
  Harness h;
  // Clock period 4 (rise at +2), data changing at irregular places, some
  // exactly on a rising edge; a long quiet stretch forces a search.
  std::vector<std::pair<uint64_t, bool>> clk{{0, false}}, d1{{0, false}}, d2{{0, true}};
  uint64_t t = 8;
  for (int i = 0; i < 1200; ++i, t += 4) {
    clk.emplace_back(t + 2, true);
    clk.emplace_back(t + 4, false);
    if (i % 3 == 0 || i % 7 == 0) d1.emplace_back(t + (i % 5 == 0 ? 2 : 1), !d1.back().second);
    if (i % 2 == 0) d2.emplace_back(t + 3, !d2.back().second);
    if (i == 600) t += 4000;
  }
  h.stores.push_back(store_of(clk, t + 10));
  h.stores.push_back(store_of(d1, t + 10));
  h.stores.push_back(store_of(d2, t + 10));
  const char* src = R"js(
    function w(r) { return r.unsigned_words.join(',') + '|' + r.start_sample + '-' + r.end_sample + '|' +
                    r.sampling_points.join(',') + '|' + r.valid_bits; }
    // [start step, edge, msb, bits, parallel, skip, stop distance (0: none)]
    const plan = [];
    for (let i = 0; i < 300; i++)
      plan.push([[0, 2, 0, 1, 4, 3, -6, 2500][i % 8], [1, 0, 2][i % 3], i % 2, [8, 6, 16, 4][i % 4], (i % 5) === 0,
                 (i % 11) === 0 ? 2 : 0, (i % 9) === 0 ? 13 : 0]);
    function chain(fresh) {
      const Q = Quarvel, out = [];
      let pos = 0;
      for (const [step, edge, msb, bits, par, skip, stopd] of plan) {
        if (fresh) Q.sync_decode(2, [0], 0, 1, 1, 1);  // other readers: nothing to continue from
        const start = Math.max(0, pos + step);
        const data = par ? [1, 2] : bits === 6 ? [2, 1] : [1];
        const r = Q.sync_decode(0, data, start, edge, msb, bits, par ? 1 : 0, skip,
                                stopd ? start + stopd : -1);
        out.push(w(r));
        pos = r.end_sample > 0 ? r.end_sample : start + 5;
      }
      return out;
    }
    function on_decode_signals() {
      const a = chain(false), b = chain(true);
      let diff = -1;
      for (let i = 0; i < a.length && diff < 0; i++) if (a[i] !== b[i]) diff = i;
      Quarvel.console_info_msg(diff < 0 ? 'same ' + a.length : 'call ' + diff + ': ' + a[diff] + ' != ' + b[diff]);
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] same 300"));
}

// A word whose clock edges arrive while the call waits: the data sampled by
// the later edges is the data that arrived with them, not the level the data
// channel had at the end of the snapshots the call began with.
TEST(DecoderRun, SyncDecodeSamplesDataThatArrivesDuringTheCall) {
  Harness h;
  h.live = true;
  auto clk = TrsStore::create(), dat = TrsStore::create();
  auto cw = clk->writer();
  auto dw = dat->writer();
  // Rising edges at 10, 20, ... 160; the data is 1 from 50 to 95 and from 130.
  auto push_until = [&](uint64_t upto) {
    for (uint64_t t = 10; t <= 160; t += 10)
      if (t > upto - 10 && t <= upto) cw.push(t, true), cw.push(t + 5, false);
    for (uint64_t t : {45u, 95u, 125u})
      if (t > upto - 10 && t <= upto) dw.push(t, t != 95);
    cw.hold_until(upto + 1, false);
    dw.hold_until(upto + 1, upto >= 125 || (upto >= 45 && upto < 95));
    cw.publish();
    dw.publish();
  };
  for (uint64_t upto = 10; upto <= 80; upto += 10) push_until(upto);
  h.stores = {clk, dat};
  auto in = h.inputs(R"js(
    function on_decode_signals() {
      const r = Quarvel.sync_decode(0, [1], 0, 1, 1, 16);
      Quarvel.console_info_msg(r.unsigned_words.join(',') + ' ' + r.valid_bits);
    })js");
  // Each poll of the live capture brings one more clock period.
  uint64_t upto = 80;
  in.feed = [&]() -> std::optional<FeedUpdate> {
    if (upto < 170) push_until(upto += 10);
    return FeedUpdate{snapshot_all(h.stores), nullptr, ++h.generation, upto < 170};
  };
  auto run = run_decoder(std::move(in));
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->resume(false, snapshot_all(h.stores)));
  // Bits: edges 50..90 and 130..160 see 1 (0b0000111110001111).
  EXPECT_THAT(run->take_log(), ElementsAre("[info] 3983 16"));
}

TEST(DecoderRun, SpiScriptReadsWordsThroughSyncDecode) {
  Harness h;
  // Mode 0, 4 samples a bit; the first transfer takes three calls of four bytes.
  std::vector<std::pair<uint64_t, bool>> clk{{0, false}}, mosi{{0, false}}, cs{{0, true}};
  uint64_t t = 20;
  bool m = false;
  for (const auto& burst : std::vector<std::vector<uint8_t>>{{0xA5, 0x01, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, {0x3C, 0x00, 0x7E}}) {
    cs.emplace_back(t, false);
    t += 4;
    for (uint8_t b : burst)
      for (int i = 7; i >= 0; --i) {
        const bool bit = (b >> i) & 1;
        if (bit != m) mosi.emplace_back(t, bit), m = bit;
        clk.emplace_back(t + 2, true);
        clk.emplace_back(t + 4, false);
        t += 4;
      }
    t += 4;
    cs.emplace_back(t, true);
    t += 20;
  }
  h.stores.push_back(store_of(clk, t));
  h.stores.push_back(store_of(mosi, t));
  h.stores.push_back(store_of(cs, t));
  std::vector<GuiItem> gui{gui_value("clk", GuiItemType::ch_selector, "0"),
                           gui_value("mosi", GuiItemType::ch_selector, "1"),
                           gui_value("cs", GuiItemType::ch_selector, "2")};
  ASSERT_EQ(h.run(fixture("spi.js"), gui), "");
  EXPECT_THAT(contents(*h.output), ElementsAre("0xA5", "0x01", "0xFF", "0x10", "0x20", "0x30", "0x40", "0x50",
                                                   "0x60", "0x3C", "0x00", "0x7E"));
  EXPECT_THAT(h.log, ::testing::IsEmpty());
}

TEST(DecoderRun, I2cScript) {
  Harness h;
  // START, address 0x50 write, ACK, data 0x0F, NACK, STOP; SCL period 10.
  std::vector<std::pair<uint64_t, bool>> scl{{0, true}}, sda{{0, true}};
  uint64_t t = 10;
  sda.emplace_back(t, false);  // start
  t += 5;
  auto bit = [&](bool b) {
    scl.emplace_back(t, false);
    if (b != sda.back().second) sda.emplace_back(t + 2, b);
    scl.emplace_back(t + 5, true);
    t += 10;
  };
  for (int i = 7; i >= 0; --i) bit((0xA0 >> i) & 1);
  bit(false);
  for (int i = 7; i >= 0; --i) bit((0x0F >> i) & 1);
  bit(true);
  scl.emplace_back(t, false);
  if (sda.back().second) sda.emplace_back(t + 2, false);
  scl.emplace_back(t + 5, true);
  sda.emplace_back(t + 8, true);  // stop
  h.stores.push_back(store_of(scl, t + 20));
  h.stores.push_back(store_of(sda, t + 20));
  std::vector<GuiItem> gui{gui_value("scl", GuiItemType::ch_selector, "0"),
                           gui_value("sda", GuiItemType::ch_selector, "1")};
  ASSERT_EQ(h.run(fixture("i2c.js"), gui), "");
  EXPECT_THAT(contents(*h.output), ElementsAre("START", "W 0x50", "ACK", "0x0F", "NACK", "STOP"));
}

// Hostile scripts: every one ends, through its abort flag or a bound.
TEST(DecoderRun, AbortEndsEndlessLoopsWaitsAndRegexpBombs) {
  for (const char* src : {"function on_decode_signals() { for (;;) {} }",
                          "function on_decode_signals() { for (;;) { try { for(;;){} } catch (e) {} } }",
                          "function on_decode_signals() { /(x+x+)+y/.test('x'.repeat(100)); }",
                          "function on_decode_signals() { for (;;) Quarvel.trs_is_not_last(0); }"}) {
    Harness h;
    h.live = true;
    h.stores.push_back(store_of({{0, false}}, 100));
    auto run = run_decoder(h.inputs(src));
    ASSERT_TRUE(run) << run.error();
    std::jthread stopper([&] {
      std::this_thread::sleep_for(50ms);
      h.stop->store(true);
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run->resume(false, snapshot_all(h.stores));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << src;
    ASSERT_FALSE(r) << src;
    EXPECT_THAT(r.error(), HasSubstr("interrupted")) << src;
  }
}

// A step that never returns, in the script or in a nested one, ends at the
// step limit with "interrupted"; the next step gets a fresh limit.
TEST(DecoderRun, StepLimitEndsARunawayStep) {
  for (const char* src : {"function on_decode_signals(r) { if (!r) for (;;) {} }",
                          "function on_decode_signals(r) { if (!r) Quarvel.pre_decode('endless.js'); }"}) {
    Harness h;
    h.stores.push_back(store_of({{0, false}}, 100));
    auto in = h.inputs(src);
    in.step_limit = std::chrono::milliseconds(100);
    auto run = run_decoder(std::move(in));
    ASSERT_TRUE(run);
    auto r = run->resume(false, snapshot_all(h.stores));
    auto lines = h.log;
    for (auto& l : run->take_log()) lines.push_back(l);
    if (r) {
      // the nested script's failure is a log line
      ASSERT_EQ(lines.size(), 1u) << src;
      EXPECT_THAT(lines[0], HasSubstr("interrupted"));
    } else {
      EXPECT_THAT(r.error(), ::testing::StartsWith("interrupted")) << src;
    }
    EXPECT_TRUE(run->resume(true, snapshot_all(h.stores))) << src;
  }
}

TEST(DecoderRun, ItemBombIsBoundedByTheOutput) {
  Harness h;
  OutputLimits limits;
  limits.items = 1000;
  h.output = std::make_shared<DecoderOutput>(limits);
  h.stores.push_back(store_of({{0, false}}, 100));
  ASSERT_EQ(h.run("function on_decode_signals() { for (let i = 0; i < 5000; i++) { Quarvel.dec_item_new(0, i, i);"
                  " Quarvel.dec_item_end(); } }"),
            "");
  EXPECT_EQ(h.output->item_count(), 1000u);
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_THAT(h.log[0], HasSubstr("1000"));
}

// Decoded output takes from the budget of all script runs: a run that floods
// it ends with the out-of-memory error, well inside its item bound.
TEST(DecoderRun, OutputBeyondTheScriptBudgetEndsTheRun) {
  engine::MemoryBudget budget(16u << 20);
  Harness h;
  h.output = std::make_shared<DecoderOutput>(OutputLimits{}, budget);
  h.stores.push_back(store_of({{0, false}}, 100));
  const std::string r = h.run(
      "function on_decode_signals() { for (let i = 0; ; i++) { Quarvel.dec_item_new(0, i, i);"
      " Quarvel.dec_item_add_content('item ' + i); Quarvel.dec_item_end(); } }");
  EXPECT_THAT(r, HasSubstr("out of memory"));
  EXPECT_GT(h.output->item_count(), 100'000u);
  EXPECT_LE(budget.used(), 16u << 20);
  h.output->clear();
  EXPECT_EQ(budget.used(), 0u);
}

// Huge texts are cut at a character boundary, with one note in the log.
TEST(DecoderRun, HugeTextsAreCut) {
  Harness h;
  h.stores.push_back(store_of({{0, false}}, 100));
  ASSERT_EQ(h.run("function on_decode_signals() { const big = '\u00e9'.repeat(1000000);"
                  " for (let i = 0; i < 3; i++) { Quarvel.dec_item_new(0, i, i); Quarvel.dec_item_add_content(big);"
                  " Quarvel.dec_item_end(); } Quarvel.packet_view_add_packet(false, 0, 0, 1, big);"
                  " Quarvel.console_info_msg(big); }"),
            "");
  auto items = h.output->items_from(0, INT64_MAX, 0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].content[0].size(), 4096u);  // two-byte characters, cut between them
  ASSERT_EQ(h.log.size(), 2u);
  EXPECT_EQ(h.log[0], "[warn] texts longer than 4096 bytes are cut");
  EXPECT_EQ(h.log[1].size(), 4096u + 7);
}

TEST(DecoderRun, LiveCaptureWaitsOncePerChannel) {
  Harness h;
  h.live = true;
  h.stores.push_back(store_of({{0, false}}, 100));
  const char* src = R"js(
    function on_decode_signals() {
      Quarvel.trs_get_next(0);
      let t0 = Date.now(); Quarvel.trs_is_not_last(0); const a = Date.now() - t0;
      t0 = Date.now(); Quarvel.trs_is_not_last(0); const b = Date.now() - t0;
      Quarvel.console_info_msg((a >= 200 && a < 600) + ' ' + (b < 50));
    })js";
  ASSERT_EQ(h.run(src), "");
  EXPECT_THAT(h.log, ElementsAre("[info] true true"));
}

}  // namespace
}  // namespace quarvel::script
