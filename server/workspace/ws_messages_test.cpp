/*
 * Pins the exact JSON that the message builders produce, down to key order, escaping and null
 * values. Both tests fill a table of built text against expected text and compare the pairs in a
 * loop. The first covers short messages built from plain arguments, the second the larger ones
 * built from model objects. A renamed or reordered field in the wire format shows up here as a
 * failed comparison.
 */
#include "workspace/ws_messages.h"

#include <gtest/gtest.h>


namespace quarvel {
namespace {

// The inputs include edge cases: a last_sample of -1, the largest uint64 value, which must be
// written in full and not as a rounded double, a quote and a newline inside a reason, and an empty
// list.
TEST(WsMessages, Texts) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {state_message("done", 100, 3), R"({"type":"state","state":"done","last_sample":100,"data_gen":3})"},
      {state_message("recovering", 0, 1, std::string("2/3")),
       R"({"type":"state","state":"recovering","last_sample":0,"data_gen":1,"detail":"2/3"})"},
      {progress_message(-1, 18446744073709551615ull),
       R"({"type":"progress","last_sample":-1,"data_gen":18446744073709551615})"},
      {pretrig_progress_message(5, 10), R"({"type":"pretrig_progress","ms_left":5,"ms_total":10})"},
      {trigger_count_message(2), R"({"type":"trigger_count","count":2})"},
      {capture_refused_message("No \"probe\"\n", CaptureSubject::probes),
       R"({"type":"capture_refused","reason":"No \"probe\"\n","subject":"probes"})"},
      {capture_refused_message("x", CaptureSubject::clock), R"({"type":"capture_refused","reason":"x","subject":"clock"})"},
      {log_message("[10:00:00] a\\b\x01\xC2\xBD"), "{\"type\":\"log\",\"line\":\"[10:00:00] a\\\\b\\u0001\xC2\xBD\"}"},
      {log_history_message({}), R"({"type":"log_history","lines":[]})"},
      {log_history_message({"a", "b"}), R"({"type":"log_history","lines":["a","b"]})"},
      {workspace_closed_message(7), R"({"type":"workspace_closed","workspace_id":7})"},
      {file_state_message(std::nullopt, true, false), R"({"type":"file_state","path":null,"dirty":true,"legacy":false})"},
  };
  // EXPECT_EQ compares contents, as got is a std::string, and goes on after a mismatch, so one run
  // reports all differing texts.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The messages a client gets when it opens a workspace, in their wire form.
TEST(WsMessages, SnapshotTexts) {
  // Filled by position, so the order must match HelloFields. The protocol number is not among the
  // inputs: the expected text spells out 8, and a change of PROTOCOL_VERSION has to be made there
  // too.
  HelloFields hello{7, "Egret (demo)", 100000000, 5000, {{"CH1", "#AA5500", "CH1"}}, "idle", 0, 2};
  Annotations annotations;
  // Sample first, then id: the trigger marker at sample 300 and marker 3 at sample 12.
  annotations.markers = {{300, kTriggerMarkerId}, {12, 3}};
  Measure m;
  m.id = 1;
  m.kind = "between";
  m.marker_a = 3;
  m.marker_b = kTriggerMarkerId;
  // "nonsense" is no known measure kind, so the expected text lists only the other two.
  m.kinds = {"freq_avg", "nonsense", "edges"};
  // One result has a value and one has none; the second must appear with null rather than vanish.
  m.results = {{"freq_avg", 1.5}, {"edges", std::nullopt}};
  annotations.measures = {m};
  GenerationState generation;
  generation.samples = 8;
  generation.sample_rate = 1000;
  generation.counter = 4;
  // A newly created store holds no samples, hence the last_sample of 0 expected for channel 0.
  generation.channels = {TrsStore::create()};
  BuilderInstance b;
  b.id = 2;
  b.name = "clk";
  b.file_name = "clk.js";
  b.channels = {0};
  b.state = BuilderStatus::built;
  generation.builders = {b};
  DecoderInstance d;
  d.id = 5;
  d.name = "UART";
  d.file_name = "uart.js";
  struct Case {
    std::string got;
    const char* want;
  };
  // The hello text starts with the delimiter j because "Egret (demo)" contains a parenthesis
  // followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {hello_message(hello),
       R"j({"type":"hello","protocol":8,"workspace_id":7,"device_name":"Egret (demo)","sample_rate":100000000,)j"
       R"("requested_samples":5000,"channels":[{"name":"CH1","color":"#AA5500","ch_label":"CH1"}],"state":"idle",)"
       R"("last_sample":0,"data_gen":2})"},
      {ui_state_message(R"({"zoom":2})"), R"({"type":"ui_state","state":"{\"zoom\":2}"})"},
      {decoders_message({}), R"({"type":"decoders","decoders":[]})"},
      {decoders_message({d}), R"({"type":"decoders","decoders":[{"instance_id":5,"file_name":"uart.js","name":"UART"}]})"},
      {overlay_message(false, false, false), R"({"type":"overlay","active":false,"can_undo":false,"can_redo":false,"channels":[]})"},
      {pattern_generator_message(std::nullopt, false, true), R"({"type":"pattern_generator","generator":null,"generate_on_trigger":true})"},
      {annotations_message({}), R"({"type":"annotations","markers":[],"measures":[]})"},
      {annotations_message(annotations),
       R"({"type":"annotations","markers":[{"id":4294967295,"label":"T","sample":300,"trigger":true},)"
       R"({"id":3,"label":"M3","sample":12,"trigger":false}],"measures":[{"id":1,"kind":"between","channel":0,)"
       R"("generator":false,"marker_a":3,"marker_b":4294967295,"kinds":["freq_avg","edges"],"time_precision":0,)"
       R"("freq_precision":0,"computing":false,"results":[{"kind":"freq_avg","value":1.5},{"kind":"edges","value":null}]}]})"},
      {generation_message(generation),
       R"({"type":"generation","samples":8,"sample_rate":1000,"data_gen":4,"channels":[{"channel":0,"last_sample":0}],)"
       R"("builders":[{"instance_id":2,"file_name":"clk.js","name":"clk","channels":[0],"status":"built","error":null}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace quarvel
