/*
 * Checks the JSON form of the workspace entries in both directions: pretty_json writes a record
 * and from_json_slice reads it back. The round trips compare the records, and for captures the
 * rewritten text too, while the refusal cases go through error_of and match all or part of the
 * message. Together they pin which keys may be missing, how short an array form may be, the number
 * ranges and the nesting depth.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project/entries/entry_readers.h"
#include "project/entries/pretty_writer.h"

namespace quarvel::project {
namespace {

// The message of a text that must be refused. If it is accepted after all, the test is marked
// failed and an empty string returned, so the error is never taken from a successful result.
template <class T>
std::string error_of(std::string_view text) {
  auto r = from_json_slice<T>(text);
  EXPECT_FALSE(r) << text;
  return r ? std::string() : r.error().message;
}

// Pins the exact text: key order, two-space indent, null for unset optionals, empty lists kept on
// one line and no newline at the end.
TEST(EntryJson, EmptyRequestIsWrittenWithEveryKey) {
  const std::string text = pretty_json(CaptureFile{});
  EXPECT_EQ(text,
            "{\n"
            "  \"sample_rate\": 0,\n"
            "  \"total_samples\": 0,\n"
            "  \"last_sample\": 0,\n"
            "  \"trigger_sample\": null,\n"
            "  \"request\": {\n"
            "    \"mode\": null,\n"
            "    \"state_clock_channel\": null,\n"
            "    \"state_edge\": null,\n"
            "    \"logic_levels\": [],\n"
            "    \"channel_thresholds\": [],\n"
            "    \"industrial\": [],\n"
            "    \"pulls\": [],\n"
            "    \"probes\": [],\n"
            "    \"trigger\": null,\n"
            "    \"operation\": null,\n"
            "    \"generator_samples\": null,\n"
            "    \"generator_loop\": null,\n"
            "    \"channel_io\": [],\n"
            "    \"differential\": []\n"
            "  },\n"
            "  \"trigger_count\": 0,\n"
            "  \"edited_channels\": []\n"
            "}");
}

// A capture with fields at the edges of their types, or with text that needs care in JSON. The
// values need not make sense together, such as a negative sample total; they only have to survive
// the trip.
CaptureFile full_capture() {
  CaptureFile f;
  f.sample_rate = std::numeric_limits<uint64_t>::max();
  f.total_samples = std::numeric_limits<int64_t>::min();
  f.last_sample = std::numeric_limits<int64_t>::max();
  f.trigger_sample = -5;
  f.trigger_count = 4294967295u;
  f.edited_channels = {0, 65535};
  CaptureRequest& r = f.request;
  r.mode = "state";
  r.state_clock_channel = 65535;
  // Quotes, a newline and a control byte, which JSON allows in a string only when escaped.
  r.state_edge = "dual \"quoted\"\n\x01";
  // JSON has no infinity, and -0.0 compares equal to 0.0, so only the comparison of the two texts
  // can show a lost sign.
  r.logic_levels = {1.8f, 3.3f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f};
  r.channel_thresholds = {0.0004f, 70.0f};
  r.industrial = {{true, "120ohm"}, {false, "hi-z"}};
  r.pulls = {"up", "ünïcode"};
  r.probes = {"Q712", ""};
  TriggerRequest t;
  // One trigger of each of two kinds, with the optional last member left unset in both.
  t.trig_a.kind = TriggerDefDesc::Pulse{7, "low", 1e-300, std::nullopt};
  t.trig_b.kind = TriggerDefDesc::Steps{{TrigStepDesc{{"0", "rise"}, 0.5, std::nullopt}}};
  t.sequence = "a_or_b";
  t.position = std::numeric_limits<float>::max();
  t.mode = "";
  r.trigger = t;
  r.operation = "mixed";
  r.generator_samples = std::numeric_limits<int64_t>::min();
  r.generator_loop = false;
  r.channel_io = {"open_drain"};
  r.differential = {true, false};
  return f;
}

// Extreme values, infinite settings included, are written in a form the
// reader takes back unchanged, and a second write is byte-identical.
TEST(EntryJson, ExtremeCaptureRoundTrips) {
  const CaptureFile f = full_capture();
  const std::string text = pretty_json(f);
  auto back = from_json_slice<CaptureFile>(text);
  ASSERT_TRUE(back) << back.error().display() << "\n" << text;
  EXPECT_EQ(*back, f);
  EXPECT_EQ(pretty_json(*back), text);
  // Floats appear in their short form, 1.8 rather than the longer digits of the nearest double.
  // Infinity is written as 1e39: above the largest float, about 3.4e38, so it reads back as
  // infinity.
  EXPECT_NE(text.find("\"logic_levels\": [\n      1.8,\n      3.3,\n      1e39,\n      -1e39,"), std::string::npos) << text;
}

TEST(EntryJson, OtherRecordsRoundTrip) {
  Manifest m{"quarvel-workspace", 1, "6.0.19", "2026-03-10T14:05:09.123456700+01:00",
             FileOrigin{"hw:1005018x", "Osprey-S (sn 1005018x)", std::nullopt, {{"CH1", "#AA5500", "CH1"}}}};
  auto mb = from_json_slice<Manifest>(pretty_json(m));
  ASSERT_TRUE(mb);
  EXPECT_EQ(*mb, m);
  // The serial was unset in the first trip, so this covers the same optional with a value.
  m.device.serial = "1005018x";
  EXPECT_EQ(*from_json_slice<Manifest>(pretty_json(m)), m);

  // One value without its optional third member and one with it.
  ScriptInstance si{"uart.js", "1.0", "UART", {{"baud", "9600", std::nullopt}, {"t", "1", std::string("1 m")}}};
  DecodersFile d{{si, si}};
  EXPECT_EQ(*from_json_slice<DecodersFile>(pretty_json(d)), d);
  PatternFile p{si, true, false};
  EXPECT_EQ(*from_json_slice<PatternFile>(pretty_json(p)), p);
  // The extremes of a signed and an unsigned count, and two builders, one with channels and one
  // with an empty list.
  GenerationFile g{-1, 18446744073709551615u, {3, 7}, {BuilderInstanceFile{si, {1, 2}}, BuilderInstanceFile{si, {}}}};
  const std::string gt = pretty_json(g);
  EXPECT_EQ(*from_json_slice<GenerationFile>(gt), g);
  EXPECT_NE(gt.find("\"values\": [\n"), std::string::npos);
  // One measure with the generator flag and one without, so the text can show the key written for
  // the first and left out for the second. The ids, channel and precisions touch the tops of their
  // ranges.
  AnnotationsFile a{{{1, -3}, {3, 9}},
                    {SavedMeasure{2, "k", 65535, true, 4294967295u, 1, {"edges"}, 255, 0},
                     SavedMeasure{3, "k", 0, false, 1, 3, {}, 0, 255}}};
  const std::string at = pretty_json(a);
  EXPECT_EQ(*from_json_slice<AnnotationsFile>(at), a);
  // generator only when set
  EXPECT_EQ(at.find("\"generator\": false"), std::string::npos);
  EXPECT_NE(at.find("\"generator\": true"), std::string::npos);
}

TEST(EntryJson, CaptureDefaultsAndArrayForm) {
  // Only the three required keys, plus an unknown one whose nested value must be skipped. The rest
  // take their defaults.
  auto min = from_json_slice<CaptureFile>(R"({"sample_rate":5,"total_samples":6,"last_sample":7,"x":{"a":[1,{}]}})");
  ASSERT_TRUE(min);
  EXPECT_EQ(min->sample_rate, 5u);
  EXPECT_EQ(min->request, CaptureRequest{});
  EXPECT_EQ(min->trigger_count, 0u);
  EXPECT_FALSE(min->trigger_sample);

  // In array form the elements must reach trigger_sample, even as null, though as a key it may be
  // missing. Four of the seven are enough, and three are refused.
  auto arr = from_json_slice<CaptureFile>(R"([1,2,3,null])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->last_sample, 3);
  EXPECT_EQ(error_of<CaptureFile>("[1,2,3]"), "invalid length 3, expected struct CaptureFile with 7 elements");

  // The request's array form must reach `trigger`.
  auto nine = from_json_slice<CaptureFile>(R"({"sample_rate":1,"total_samples":0,"last_sample":0,
      "request":[null,null,null,[],[],[],[],[],null]})");
  ASSERT_TRUE(nine) << nine.error().display();
  EXPECT_EQ(nine->request, CaptureRequest{});
  // The 8 is the place of trigger counted from zero, not the number of elements given: mode is
  // there, and the elements between may be left out.
  EXPECT_EQ(error_of<CaptureFile>(R"({"sample_rate":1,"total_samples":0,"last_sample":0,"request":[null]})"),
            "invalid length 8, expected struct CaptureRequest with 14 elements");
}

TEST(EntryJson, RefusedEntries) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  // Each text breaks one rule, and the expected part shows which. A whole number out of range is
  // an invalid value (65536 for a 16-bit channel, 4294967296 for a 32-bit count), while a number
  // written with an exponent is an invalid type for an integer field, even 1e6.
  const Case capture_cases[] = {
      {R"({"sample_rate":1,"total_samples":0})", "missing field `last_sample`"},
      {R"({"sample_rate":-1,"total_samples":0,"last_sample":0})", "invalid value"},
      {R"({"sample_rate":1e6,"total_samples":0,"last_sample":0})", "invalid type"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0,"trigger_count":4294967296})", "invalid value"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0} x)", "trailing characters"},
      {R"({"sample_rate":1,"sample_rate":1,"total_samples":0,"last_sample":0})", "duplicate field `sample_rate`"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0,"request":{"logic_levels":null}})", "invalid type"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0,"request":{"state_clock_channel":65536}})", "invalid value"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0,"request":{"generator_samples":1e3}})", "invalid type"},
      {R"({"sample_rate":1,"total_samples":0,"last_sample":0,"request":{"trigger":{"trig_a":{"kind":"none"},"trig_b":{"kind":"none"},"sequence":""}}})",
       "missing field `position`"},
      {"\"x\"", "struct CaptureFile"},
  };
  for (const Case& c : capture_cases) EXPECT_NE(error_of<CaptureFile>(c.text).find(c.error_part), std::string::npos) << c.text;

  // The empty device lacks required keys as well, but the version comes first and is the error
  // reported.
  EXPECT_NE(error_of<Manifest>(R"({"format":"quarvel-workspace","format_version":-1,"app_version":"","created":"","device":{}})")
                .find("invalid value"), std::string::npos);
  EXPECT_NE(error_of<Manifest>(R"(["a",1,"","",["k","n",null]])").find("FileOrigin with 4 elements"), std::string::npos);
  EXPECT_NE(error_of<Manifest>(R"(["a",1,"",""])").find("Manifest with 5 elements"), std::string::npos);
  // The same array as the short one above, now with its channel list, is accepted.
  EXPECT_TRUE(from_json_slice<Manifest>(R"(["a",1,"","",["k","n",null,[]]])"));
  EXPECT_NE(error_of<Manifest>(R"({"format":"a","format_version":1,"app_version":"","created":"",
      "device":{"device_key":"a","device_key":"a","device_name":"","channels":[]}})").find("duplicate field `device_key`"),
            std::string::npos);
  EXPECT_NE(error_of<DecodersFile>("{}").find("missing field `instances`"), std::string::npos);
  EXPECT_NE(error_of<PatternFile>(R"({"instance":["f","","",[]],"generate_on_trigger":true})").find("missing field `enabled`"),
            std::string::npos);
  // A builder must be an object; its channels may be missing.
  EXPECT_NE(error_of<GenerationFile>(R"({"samples":0,"sample_rate":0,"builders":[["f","","",[],[]]]})")
                .find("struct BuilderInstanceFile"), std::string::npos);
  // Keys in any order, an unknown key and a value in array form without its optional third element
  // are all accepted.
  auto b = from_json_slice<GenerationFile>(
      R"({"samples":0,"sample_rate":0,"builders":[{"x":1,"values":[["id","v"]],"name":"n","script_version":"","file_name":"f"}]})");
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_TRUE(b->builders[0].channels.empty());
  EXPECT_EQ(b->builders[0].instance.values[0], (SavedValue{"id", "v", std::nullopt}));
  // This builder also lacks its script keys; the repeated key is reported because the script
  // instance is read only after all members were gone through.
  EXPECT_NE(error_of<GenerationFile>(R"({"samples":0,"sample_rate":0,"builders":[{"channels":[],"channels":[]}]})")
                .find("duplicate field `channels`"), std::string::npos);
  EXPECT_NE(error_of<GenerationFile>(R"({"samples":0,"sample_rate":0,"builders":[{"channels":[]}]})")
                .find("missing field `file_name`"), std::string::npos);

  // Refused whatever the message: a precision of 256, a negative id, a fractional sample, a
  // channel of 70000, a null generator flag, a repeated key and a missing list.
  const char* annotation_cases[] = {
      R"({"markers":[],"measures":[{"id":1,"kind":"","channel":0,"marker_a":0,"marker_b":0,"kinds":[],"time_precision":256,"freq_precision":0}]})",
      R"({"markers":[{"id":-1,"sample":0}],"measures":[]})",
      R"({"markers":[{"id":1,"sample":1.5}],"measures":[]})",
      R"({"markers":[],"measures":[{"id":1,"kind":"","channel":70000,"marker_a":0,"marker_b":0,"kinds":[],"time_precision":0,"freq_precision":0}]})",
      R"({"markers":[],"measures":[{"id":1,"kind":"","channel":0,"generator":null,"marker_a":0,"marker_b":0,"kinds":[],"time_precision":0,"freq_precision":0}]})",
      R"({"markers":[],"markers":[],"measures":[]})",
      R"({"markers":[]})",
  };
  for (const char* t : annotation_cases) EXPECT_FALSE(from_json_slice<AnnotationsFile>(t)) << t;
  // Two markers with the same id are accepted: the reader does not ask for unique ids. The measure
  // is given in array form, in field order, so its last element is freq_precision.
  auto ok = from_json_slice<AnnotationsFile>(
      R"({"extra":{},"markers":[{"id":1,"sample":-4,"x":[]},{"id":1,"sample":2}],"measures":[[1,"k",2,false,3,4,["a"],5,6]]})");
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->markers.size(), 2u);
  EXPECT_EQ(ok->measures[0].freq_precision, 6);
}

// Depth counts inside unknown keys too. The outer object adds one level, so 125 brackets make 126
// levels, which pass, and 127 make 128, which are refused.
TEST(EntryJson, NestingLimit) {
  std::string deep = R"({"sample_rate":1,"total_samples":0,"last_sample":0,"x":)";
  std::string ok = deep + std::string(125, '[') + std::string(125, ']') + "}";
  EXPECT_TRUE(from_json_slice<CaptureFile>(ok));
  std::string bad = deep + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_NE(error_of<CaptureFile>(bad).find("recursion limit"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::project
