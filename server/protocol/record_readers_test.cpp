/*
 * Feeds JSON texts to the record readers and checks both the wording of their errors and the
 * values they store. Two helpers do the reading: error_of turns the outcome into one string, so a
 * table can list accepted and refused texts side by side, and read hands back the record for
 * member checks. Both parse the text first and pass the parsed value on, so the cases test the
 * shape of values rather than JSON syntax. Messages are compared whole, so changing a member's
 * order, a record's name or its member count changes the expected texts here.
 */
#include "protocol/record_readers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace quarvel {
namespace {

// Gives "(read)" when the reader accepts the value and its message when it does not. Text that is
// not JSON gets a prefix of its own, so a slip in a case cannot pass for a reader's error.
template <class T>
std::string error_of(std::string_view text) {
  auto v = json::read_document(text);
  if (!v) return "(bad test text) " + v.error().display();
  T out{};
  json::Error e;
  if (json::ValueReader<T>::read(std::move(*v), out, e)) return "(read)";
  // The reader gets a parsed value, not the text, so its error must claim no position. This is an
  // EXPECT because an ASSERT returns nothing and cannot stand in a function that returns a string.
  EXPECT_FALSE(e.has_position()) << text;
  return e.display();
}

// Returns the record even after a failed read, since EXPECT_TRUE only records the failure. A
// caller that then takes an alternative with std::get may throw on top of it; the first message
// names the text.
template <class T>
T read(std::string_view text) {
  auto v = json::read_document(text);
  T out{};
  json::Error e;
  // `v &&` comes first so that a document that failed to parse is not dereferenced.
  EXPECT_TRUE(v && json::ValueReader<T>::read(std::move(*v), out, e)) << text << ": " << e.display();
  return out;
}

// One text and what error_of must give for it, "(read)" included. The text is a std::string
// because some cases are joined from pieces at run time.
struct Case {
  std::string text;
  std::string error;
};

// The order matters as well as the names: a numeric tag counts through it from 0, so 1 is `edge`,
// 4 is `steps`, and 6 is the first index out of range.
const std::string kKinds = "one of `none`, `edge`, `logic`, `pulse`, `steps`, `ext`";

// The tag decides everything else, so a bad one is reported wherever it stands among the keys.
// Under `none` other keys are ignored, even repeated ones, while the array form still refuses a
// surplus element.
TEST(TriggerDefDescReader, TagAndFieldErrors) {
  // Lengths in the array form count what follows the tag: ["pulse",1,"high"] has length 2 of 4.
  // The two widths must be there even though they may be null. Too few elements name the
  // alternative, too many say only "in sequence".
  const Case cases[] = {
      {R"({"kind":"none"})", "(read)"},
      {R"({"kind":"none","channel":"x","channel":[]})", "(read)"},
      {R"(["none"])", "(read)"},
      {R"(["none",3])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"Edge"})", "unknown variant `Edge`, expected " + kKinds},
      {R"({"kind":"bogus","channel":"x"})", "unknown variant `bogus`, expected " + kKinds},
      {R"({"channel":"x","kind":"bogus"})", "unknown variant `bogus`, expected " + kKinds},
      {R"({"kind":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"({"kind":["edge"]})", "invalid type: sequence, expected variant identifier"},
      {R"([true])", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"channel":1})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"none","kind":"none"})", "duplicate field `kind`"},
      {R"({"kind":"edge","channel":1})", "missing field `edge`"},
      {R"({"kind":"edge","channel":65536,"edge":"rising"})", "invalid value: integer `65536`, expected u16"},
      {R"({"kind":"edge","channel":1,"channel":1,"edge":"x"})", "duplicate field `channel`"},
      {R"(["pulse",1,"high"])", "invalid length 2, expected struct variant TriggerDefDesc::Pulse with 4 elements"},
      {R"(["pulse",1,"high",null,2e-6])", "(read)"},
      {R"(["edge",3])", "invalid length 1, expected struct variant TriggerDefDesc::Edge with 2 elements"},
      {R"(["edge",3,"rising",0])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["logic"])", "invalid length 0, expected struct variant TriggerDefDesc::Logic with 1 element"},
      {R"(["steps"])", "invalid length 0, expected struct variant TriggerDefDesc::Steps with 1 element"},
      {R"(["ext","rising"])", "invalid length 1, expected struct variant TriggerDefDesc::Ext with 2 elements"},
      {R"(["logic",[],1])", "invalid length 2, expected 1 element in sequence"},
      {R"("edge")", "invalid type: string \"edge\", expected internally tagged enum TriggerDefDesc"},
      {R"(5)", "invalid type: integer `5`, expected internally tagged enum TriggerDefDesc"},
      {R"(null)", "invalid type: null, expected internally tagged enum TriggerDefDesc"},
      {R"({"kind":"logic","channels":[]})", "(read)"},
      {R"({"kind":"steps","steps":[]})", "(read)"},
      {R"({"kind":"steps","steps":[5]})", "invalid type: integer `5`, expected struct TrigStepDesc"},
      {R"({"kind":"steps","steps":[{"cells":["x",5]}]})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"pulse","channel":1,"polarity":"low","min_width":"1"})", "invalid type: string \"1\", expected f64"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the text appended to the message
  // tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(error_of<TriggerDefDesc>(c.text), c.error) << c.text;
}

TEST(TriggerDefDescReader, KindsAndTheirFields) {
  // The tag comes last here, so the fields before it have to be kept until the alternative is
  // known.
  auto edge = read<TriggerDefDesc>(R"({"channel":2,"edge":"falling","kind":"edge"})");
  ASSERT_TRUE(std::holds_alternative<TriggerDefDesc::Edge>(edge.kind));
  EXPECT_EQ(std::get<TriggerDefDesc::Edge>(edge.kind).channel, 2);
  EXPECT_EQ(std::get<TriggerDefDesc::Edge>(edge.kind).edge, "falling");

  // Index 1 is the second tag, `edge`; the fields are then read just as under the name.
  auto by_index = read<TriggerDefDesc>(R"({"kind":1,"channel":0,"edge":"rising"})");
  EXPECT_TRUE(std::holds_alternative<TriggerDefDesc::Edge>(by_index.kind));

  // After the tag the elements follow wire order: channel, polarity, min_width, max_width. The
  // null leaves min_width empty and 2e-6 goes to max_width.
  auto pulse = read<TriggerDefDesc>(R"(["pulse",1,"high",null,2e-6])");
  const auto& p = std::get<TriggerDefDesc::Pulse>(pulse.kind);
  EXPECT_EQ(p.channel, 1);
  EXPECT_EQ(p.polarity, "high");
  EXPECT_FALSE(p.min_width);
  EXPECT_EQ(p.max_width, 2e-6);
  // A null min_width and a missing max_width both end as none. The record read is a temporary, so
  // the alternative is taken by value rather than by reference.
  auto bare = std::get<TriggerDefDesc::Pulse>(read<TriggerDefDesc>(R"({"kind":"pulse","channel":3,"polarity":"low","min_width":null})").kind);
  EXPECT_FALSE(bare.min_width || bare.max_width);

  // The list keeps its order and its repeats: 3, 1, 3 is not sorted or reduced to a set.
  auto logic = std::get<TriggerDefDesc::Logic>(read<TriggerDefDesc>(R"({"kind":"logic","channels":[3,1,3]})").kind);
  EXPECT_EQ(logic.channels, (std::vector<std::uint16_t>{3, 1, 3}));

  // The two steps use different forms, an object and an array, within one list, so the form is
  // chosen for each value by itself. In the second, 1e-3 is t_min and the null is t_max.
  auto steps = std::get<TriggerDefDesc::Steps>(
      read<TriggerDefDesc>(R"({"kind":4,"steps":[{"cells":["0","rise"],"t_max":1},[["x"],1e-3,null]]})").kind);
  ASSERT_EQ(steps.steps.size(), 2u);
  EXPECT_EQ(steps.steps[0].cells, (std::vector<std::string>{"0", "rise"}));
  EXPECT_FALSE(steps.steps[0].t_min);
  EXPECT_EQ(steps.steps[0].t_max, 1.0);
  EXPECT_EQ(steps.steps[1].t_min, 1e-3);

  auto ext = std::get<TriggerDefDesc::Ext>(read<TriggerDefDesc>(R"(["ext","falling","50ohm"])").kind);
  EXPECT_EQ(ext.edge, "falling");
  EXPECT_EQ(ext.impedance, "50ohm");
}

// An optional may be missing from the object, but the array must hold a place for it:
// [["x"],null,null] reads and [["x"]] does not. A repeated key is refused even when its first
// value was null, so having seen a key is not judged by whether a value was stored.
TEST(TrigStepDescReader, Forms) {
  const Case cases[] = {
      {R"({"cells":["x"]})", "(read)"},
      {R"([["x"],null,null])", "(read)"},
      {R"([["x"]])", "invalid length 1, expected struct TrigStepDesc with 3 elements"},
      {R"([["x"],null,null,null])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"t_min":1})", "missing field `cells`"},
      {R"({"cells":[],"t_min":null,"t_min":1})", "duplicate field `t_min`"},
      {R"({"cells":"x"})", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<TrigStepDesc>(c.text), c.error) << c.text;
}

// The shortest trigger definition in object form, used to fill the two required triggers where a
// case is about something else.
const std::string kNone = R"({"kind":"none"})";

// `mode` may be absent, or past the end of the array, but not null, because it is a plain text and
// not an optional. The words in `sequence` are not checked at this level: "a" reads. Repeating an
// unknown key is harmless, while repeating `position` is reported ahead of the missing triggers.
TEST(TriggerRequestReader, Forms) {
  const Case cases[] = {
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a_then_b","position":0.1})", "(read)"},
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a","position":0.1,"mode":null})",
       "invalid type: null, expected a string"},
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + "}", "missing field `sequence`"},
      {"{}", "missing field `trig_a`"},
      {"[" + kNone + "," + kNone + R"(,"a_and_b",0.25])", "(read)"},
      {"[" + kNone + "," + kNone + R"(,"a_and_b"])", "invalid length 3, expected struct TriggerRequest with 5 elements"},
      {"[" + kNone + "," + kNone + R"(,"a",0.25,"",1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a","position":"0.5"})",
       "invalid type: string \"0.5\", expected f32"},
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a","position":null})",
       "invalid type: null, expected f32"},
      {R"({"position":0.5,"position":0.5})", "duplicate field `position`"},
      {R"({"x":1,"x":2,"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a","position":0})", "(read)"},
      // A trigger point beyond the float range cannot be stored or sent back.
      {R"({"trig_a":)" + kNone + R"(,"trig_b":)" + kNone + R"(,"sequence":"a","position":1e39})",
       "invalid value: floating point `1e39`, expected f32"},
      {R"({"trig_a":{"kind":"steps","steps":[[["1",0],null,null]]},"trig_b":)" + kNone +
           R"(,"sequence":"a","position":0})",
       "invalid type: integer `0`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct TriggerRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<TriggerRequest>(c.text), c.error) << c.text;

  // Four elements are enough: `mode` keeps the empty text it started with. The integer 1 is
  // accepted for a float, and the capital in "A_then_b" is kept.
  auto t = read<TriggerRequest>("[" + kNone + R"(,{"kind":"edge","channel":1,"edge":"x"},"A_then_b",1])");
  EXPECT_EQ(t.sequence, "A_then_b");
  EXPECT_EQ(t.position, 1.0f);
  EXPECT_EQ(t.mode, "");
  EXPECT_TRUE(std::holds_alternative<TriggerDefDesc::Edge>(t.trig_b.kind));
  auto u = read<TriggerRequest>(R"({"mode":"NORMAL","trig_a":)" + kNone + R"(,"trig_b":)" + kNone +
                                R"(,"sequence":"a","position":0.1})");
  EXPECT_EQ(u.mode, "NORMAL");
  // Compared with 0.1f because the double 0.1 is a different number from the float nearest to it.
  EXPECT_EQ(u.position, 0.1f);
}

TEST(SharedRecordReaders, ErrorTexts) {
  // For a short array the length named is the place of the first required element not found, not
  // the number given. ["samples"] has one element, but `channels` and `instances` may be absent,
  // so reading gets as far as `separator` at index 3 and reports length 3. Keys match by exact
  // case, so "Source" counts as unknown.
  const Case export_cases[] = {
      {R"({"source":"raw"})", "missing field `separator`"},
      {R"({})", "missing field `source`"},
      {R"({"Source":"raw","separator":","})", "missing field `source`"},
      {R"(["samples"])", "invalid length 3, expected struct ExportOptions with 7 elements"},
      {R"(["samples",[],[]])", "invalid length 3, expected struct ExportOptions with 7 elements"},
      {R"(["samples",[1],[2],",",true])", "(read)"},
      {R"(["samples",[],[],",",false,null,null,1])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"source":"raw","separator":",","id":{"x":[]}})", "(read)"},
      {R"({"source":"raw","separator":",","from_marker":-1})", "invalid value: integer `-1`, expected u32"},
      {R"("raw")", "invalid type: string \"raw\", expected struct ExportOptions"},
  };
  for (const auto& c : export_cases) EXPECT_EQ(error_of<ExportOptions>(c.text), c.error) << c.text;

  // Nothing is required here, so {} and [] both read. Null is still taken only by the optionals:
  // `from` accepts it, the list `sources` does not.
  const Case filter_cases[] = {
      {"{}", "(read)"},
      {"[]", "(read)"},
      {R"({"from":null})", "(read)"},
      {R"({"sources":null})", "invalid type: null, expected a sequence"},
      {"null", "invalid type: null, expected struct RowFilter"},
      {R"("x")", "invalid type: string \"x\", expected struct RowFilter"},
      {R"({"title":"a","title":"a"})", "duplicate field `title`"},
      {R"({"from":null,"from":5})", "duplicate field `from`"},
      {R"({"other":1,"other":2})", "(read)"},
      {R"(["a","b",[],[],null,null,null,null,1])", "invalid length 9, expected 8 elements in sequence"},
      {R"({"from":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"channels":[70000]})", "invalid value: integer `70000`, expected u16"},
      {R"({"sources":[-1]})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : filter_cases) EXPECT_EQ(error_of<RowFilter>(c.text), c.error) << c.text;

  // The optional `engineering_value` may also be past the end of the array, so ["a","b"] reads,
  // unlike the times of a TrigStepDesc. ["a"] stops at `value`, index 1.
  const Case gui_cases[] = {
      {R"({"id":"a","value":"b","engineering_value":null})", "(read)"},
      {R"(["a","b"])", "(read)"},
      {R"(["a"])", "invalid length 1, expected struct GuiValue with 3 elements"},
      {R"({"value":"b"})", "missing field `id`"},
      {R"("x")", "invalid type: string \"x\", expected struct GuiValue"},
      {R"({"id":"a","value":1})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","value":"","engineering_value":null,"engineering_value":"1k"})",
       "duplicate field `engineering_value`"},
  };
  for (const auto& c : gui_cases) EXPECT_EQ(error_of<GuiValue>(c.text), c.error) << c.text;

  // The third element is the first required one missing from ["1","c"], hence length 2; the
  // message still gives the full count of 5.
  const Case diag_cases[] = {
      {R"({"version":"1","commit":"c","date":"d"})", "(read)"},
      {R"(["1","c"])", "invalid length 2, expected struct ClientDiag with 5 elements"},
      {R"({"version":"1","commit":"c","date":"d","log":"x"})", "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : diag_cases) EXPECT_EQ(error_of<ClientDiag>(c.text), c.error) << c.text;

  // When several fields are missing, the first in wire order is named: `demo`, not `pattern`.
  // Elements are read in turn, so [true,1] fails on the type of its second element before the
  // short length is noticed.
  const Case caps_cases[] = {
      {R"({"decode":true,"trigger":false,"builder":false,"builder_object":false})", "missing field `demo`"},
      {R"({"decode":true,"decode":true})", "duplicate field `decode`"},
      {R"({"decode":1})", "invalid type: integer `1`, expected a boolean"},
      {R"([true,true,true,true,true])", "invalid length 5, expected struct ScriptCaps with 6 elements"},
      {R"([true,true,true,true,true,true,true])", "invalid length 7, expected 6 elements in sequence"},
      {R"([true,1])", "invalid type: integer `1`, expected a boolean"},
      {R"([true,false,true,false,true,false])", "(read)"},
  };
  for (const auto& c : caps_cases) EXPECT_EQ(error_of<ScriptCaps>(c.text), c.error) << c.text;

  // Both members are required in either form, so this record has a single valid array length, 2.
  const Case industrial_cases[] = {
      {R"([true,"120ohm"])", "(read)"},
      {R"([true])", "invalid length 1, expected struct IndustrialDesc with 2 elements"},
      {R"([true,"x",1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"enabled":1,"termination":"x"})", "invalid type: integer `1`, expected a boolean"},
      {R"({"termination":"x"})", "missing field `enabled`"},
  };
  for (const auto& c : industrial_cases) EXPECT_EQ(error_of<IndustrialDesc>(c.text), c.error) << c.text;
}

// Covers what the error tables cannot show: which member each value lands in, and what a member
// holds when the text leaves it out.
TEST(SharedRecordReaders, ValuesAndDefaults) {
  auto x = read<ExportOptions>(R"({"source":"samples","separator":","})");
  EXPECT_EQ(x.source, "samples");
  EXPECT_EQ(x.separator, ",");
  EXPECT_TRUE(x.channels.empty() && x.instances.empty());
  // The markers are tested for presence, not value: a marker of 0 would fail this check too.
  EXPECT_FALSE(x.decimal_comma || x.from_marker || x.to_marker);
  // All seven elements in wire order, with differing values so that two members swapped would
  // show.
  auto y = read<ExportOptions>(R"(["hex",[1,2],[7],";",true,3,4])");
  EXPECT_EQ(y.channels, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(y.instances, (std::vector<std::uint32_t>{7}));
  EXPECT_TRUE(y.decimal_comma);
  // Comparing an optional with a plain number also checks presence, since an empty one equals no
  // number.
  EXPECT_EQ(y.from_marker, 3u);
  EXPECT_EQ(y.to_marker, 4u);

  // The array ends after two of eight elements; the other six keep their initial values.
  auto f = read<RowFilter>(R"(["I2C","ack"])");
  EXPECT_EQ(f.title, "I2C");
  EXPECT_EQ(f.content, "ack");
  EXPECT_FALSE(f.from || f.to || f.dur_min || f.dur_max);
  auto g = read<RowFilter>(R"({"sources":[1],"channels":[2],"from":-5,"to":9,"dur_min":0,"dur_max":3})");
  EXPECT_EQ(g.sources, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(g.from, -5);
  EXPECT_EQ(g.dur_max, 3);

  auto v = read<GuiValue>(R"({"id":"baud","value":"9600","engineering_value":"9.6k"})");
  EXPECT_EQ(v.engineering_value, "9.6k");
  auto d = read<ClientDiag>(R"({"version":"1","commit":"c","date":"d"})");
  EXPECT_TRUE(d.user_agent.empty() && d.log.empty());
  // Values alternate, so two neighbouring flags exchanged, or a shift by one place, would fail the
  // check below.
  auto caps = read<ScriptCaps>(R"([true,false,true,false,true,false])");
  EXPECT_TRUE(caps.decode && caps.builder && caps.demo && !caps.trigger && !caps.builder_object && !caps.pattern);
  auto ind = read<IndustrialDesc>(R"([true,"120ohm"])");
  EXPECT_TRUE(ind.enabled);
  EXPECT_EQ(ind.termination, "120ohm");
}

// A mode is given as its name, or as a map with that name as its single key and an empty value.
// Unlike a trigger's tag, it is not accepted as a number. An empty map and a map of two keys give
// the same error.
TEST(ProxyModeReader, NameOrSingleKeyMap) {
  const std::string names = "one of `direct`, `system`, `manual`";
  const Case cases[] = {
      {R"("Manual")", "unknown variant `Manual`, expected " + names},
      {R"({"direct":1})", "invalid type: integer `1`, expected unit"},
      {R"({"direct":[]})", "invalid type: sequence, expected unit"},
      {R"({"bogus":1})", "unknown variant `bogus`, expected " + names},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"direct":null,"system":null})", "invalid value: map, expected map with a single key"},
      {R"(2)", "invalid type: integer `2`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"(["manual"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<ProxyMode>(c.text), c.error) << c.text;
  EXPECT_EQ(read<ProxyMode>(R"("direct")"), ProxyMode::direct);
  EXPECT_EQ(read<ProxyMode>(R"("system")"), ProxyMode::system);
  EXPECT_EQ(read<ProxyMode>(R"("manual")"), ProxyMode::manual);
  EXPECT_EQ(read<ProxyMode>(R"({"manual":null})"), ProxyMode::manual);
  // An empty object passes for the unit value just as null does, while an empty array is refused
  // in the table above.
  EXPECT_EQ(read<ProxyMode>(R"({"manual":{}})"), ProxyMode::manual);
}

}  // namespace
}  // namespace quarvel
