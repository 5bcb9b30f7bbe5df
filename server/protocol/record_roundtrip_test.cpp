// Every record that is both read and written comes back equal from its own
// text: read(write(x)) == x. The workspace file relies on it.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "protocol/record_readers.h"
#include "protocol/record_writer.h"

namespace quarvel {
namespace {

// Writes, parses and reads each value, then writes it again. The ASSERTs leave only this function,
// so a failure skips the rest of the list while the calling test goes on.
template <class T>
void expect_round_trip(const std::vector<T>& values) {
  for (const auto& x : values) {
    std::string text;
    wire::write_value(text, x);
    auto doc = json::read_document(text);
    ASSERT_TRUE(doc) << text << ": " << doc.error().display();
    // Starts from the initial values, so a member the reader passes over shows only if the value
    // under test differs from its default.
    T back{};
    json::Error e;
    ASSERT_TRUE(json::ValueReader<T>::read(std::move(*doc), back, e)) << text << ": " << e.display();
    EXPECT_EQ(back, x) << text;
    // And the text of what came back is the same text.
    std::string again;
    wire::write_value(again, back);
    // Equality alone can miss a change: -0.0 == 0.0 holds, so a lost sign can show only in the
    // text.
    EXPECT_EQ(again, text);
  }
}

// Texts a reader must keep as they are: quotes, escapes, control
// characters, multi-byte sequences.
const std::string kOddText = "a\"b\\c\n\t\x01\x1f caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 /";

// Wraps one alternative as a whole definition; the argument's type selects the alternative.
TriggerDefDesc def(auto kind) { return TriggerDefDesc{kind}; }

// Written by hand, so a new alternative needs its own entry. The extremes are deliberate: 65535 is
// the top of u16, and 5e-324 and DBL_MAX are the smallest and largest positive doubles, which come
// back equal only if enough digits are written.
std::vector<TriggerDefDesc> trigger_defs() {
  using D = TriggerDefDesc;
  return {
      def(D::None{}),
      def(D::Edge{0, "rising"}),
      def(D::Edge{65535, kOddText}),
      def(D::Logic{}),
      def(D::Logic{{3, 1, 3, 65535}}),
      def(D::Pulse{1, "high", std::nullopt, std::nullopt}),
      def(D::Pulse{2, "low", 1e-9, 0.1}),
      def(D::Pulse{3, "", 5e-324, DBL_MAX}),
      def(D::Steps{}),
      def(D::Steps{{TrigStepDesc{{"0", "1", "rise", "x"}, 1e-6, std::nullopt}, TrigStepDesc{}}}),
      def(D::Ext{"falling", "50ohm"}),
  };
}

TEST(RecordRoundTrip, TriggerDefinitionsOfEveryKind) { expect_round_trip(trigger_defs()); }

TEST(RecordRoundTrip, TriggerSteps) {
  // The type is named because a braced list gives the template nothing to deduce it from.
  expect_round_trip<TrigStepDesc>({
      {},
      {{"x"}, std::nullopt, 1.0},
      {{"", kOddText}, -0.0, 1e300},
      {{"0"}, 0.1, 1.0 / 3},
  });
}

// The capture request test takes entries 1 and 2 by index, so inserting one ahead of them changes
// what it covers.
std::vector<TriggerRequest> trigger_requests() {
  using D = TriggerDefDesc;
  // Positions are floats: FLT_MAX must not be written as a number the reader finds out of range,
  // and 1e-45f rounds to the smallest positive float.
  return {
      {},
      {def(D::Edge{1, "rising"}), def(D::None{}), "a_then_b", 0.1f, "normal"},
      {def(D::Steps{{TrigStepDesc{{"1"}, 1e-3, 2e-3}}}), def(D::Ext{"rising", "1M"}), "a_or_b", 1.0f, ""},
      {def(D::Logic{{0}}), def(D::Pulse{0, "high", 1e-7, std::nullopt}), kOddText, FLT_MAX, "single"},
      {def(D::None{}), def(D::None{}), "a", -FLT_MIN, "x"},
      {def(D::None{}), def(D::None{}), "a", 1e-45f, "x"},
      {def(D::None{}), def(D::None{}), "a", 0.33333334f, "x"},
  };
}

TEST(RecordRoundTrip, TriggerRequests) { expect_round_trip(trigger_requests()); }

TEST(RecordRoundTrip, CaptureRequests) {
  CaptureRequest full;
  full.mode = "state";
  full.state_clock_channel = 65535;
  full.state_edge = "falling";
  full.logic_levels = {3.3f, 1.8f};
  full.channel_thresholds = {1.65f, 0.9f, 0.0f, -5.0f};
  full.industrial = {{true, "120ohm"}, {false, ""}};
  full.pulls = {"none", "up", "down"};
  full.probes = {"Q710", ""};
  full.trigger = trigger_requests()[1];
  full.operation = "generate";
  full.generator_samples = std::numeric_limits<std::int64_t>::min();
  full.generator_loop = false;
  full.channel_io = {"push_pull", "open_drain"};
  full.differential = {true, false, true};
  CaptureRequest some;
  some.operation = "capture";
  // The largest 64-bit integer has no exact double: passing through one would turn
  // 9223372036854775807 into 9223372036854775808.
  some.generator_samples = std::numeric_limits<std::int64_t>::max();
  some.generator_loop = true;
  some.trigger = trigger_requests()[2];
  expect_round_trip<CaptureRequest>({{}, full, some});
}

TEST(RecordRoundTrip, IndustrialChannelsAndScriptCaps) {
  expect_round_trip<IndustrialDesc>({{}, {true, "120ohm"}, {false, kOddText}});
  expect_round_trip<ChannelDesc>({{}, {"D0", "#E6E600", "clk"}, {kOddText, "", ""}});
  // The last two are complements, so each flag is tried both ways with its neighbours set
  // opposite.
  expect_round_trip<ScriptCaps>({
      {},
      {true, true, true, true, true, true},
      {true, false, true, false, true, false},
      {false, true, false, true, false, true},
  });
}

TEST(RecordRoundTrip, FormValuesReportsExportsAndFilters) {
  // An empty `engineering_value` must stay apart from an absent one, so this member cannot carry
  // the empty_as_null note: "" would be written null and come back as none.
  expect_round_trip<GuiValue>({{}, {"baud", "9600", std::nullopt}, {"f", kOddText, "9.6k"}, {"", "", ""}});
  expect_round_trip<ClientDiag>({{}, {"1.2.3", "abc123", "2024-01-01", "agent", {"one", kOddText, ""}}});
  // A marker of 0 must come back as present, not as none; 4294967295 is the top of u32.
  expect_round_trip<ExportOptions>({
      {},
      {"samples", {0, 65535}, {7, 4294967295u}, ";", true, 0, 4294967295u},
      {"hex", {}, {}, ",", false, std::nullopt, 3},
  });
  expect_round_trip<RowFilter>({
      {},
      {"I2C", kOddText, {1, 2}, {0, 65535}, -5, 9, 0, 3},
      {"", "", {}, {}, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
       std::nullopt, std::nullopt},
  });
}

TEST(RecordRoundTrip, ProxyModes) {
  // A new enumerator must be added to this list to be covered.
  expect_round_trip<ProxyMode>({ProxyMode::direct, ProxyMode::system, ProxyMode::manual});
}

}  // namespace
}  // namespace quarvel
