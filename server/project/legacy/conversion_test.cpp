/*
 * Checks the conversions on hand-built workspaces, with the expected values written out in full.
 * Most cases pit two sources against each other, such as serial against model code, config against
 * workspace or program against settings, to pin down which one wins. The rest cover values that
 * must be replaced, limited or dropped.
 */
#include "project/legacy/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarvel::legacy {
namespace {

// Builds a workspace that has only the fields that identify a device; the zero defaults match no
// model or family code.
LegacyWorkspace keyed(std::string key, uint16_t model = 0, uint8_t family = 0) {
  LegacyWorkspace w;
  w.device_key = std::move(key);
  w.model_code = model;
  w.family_code = family;
  return w;
}

TEST(LegacyConversion, Summary) {
  struct Case {
    LegacyWorkspace w;
    std::string key, name;
    std::optional<std::string> serial;
  };
  // The cases go down the fallback chain: demo model, serial, model code, family code and finally
  // no match. "ABC-DEMO" has the suffix but no known serial, so it must stay a hardware key.
  const std::vector<Case> cases = {
      {keyed("1005036123-DEMO"), "ospreym", "", std::nullopt},
      {keyed("1005036123"), "hw:1005036123", "Osprey-M (sn 1005036123)", "1005036123"},
      {keyed("ABC-DEMO", 361), "hw:ABC-DEMO", "Egret (sn ABC-DEMO)", "ABC-DEMO"},
      {keyed("DEMO", 0, 8), "hw:DEMO", "Plover (sn DEMO)", "DEMO"},
      {keyed("12345", 0, 6), "hw:12345", "unknown device (sn 12345)", "12345"},
  };
  for (const Case& c : cases) {
    OpenedSummary s = summarize(c.w, std::nullopt);
    EXPECT_EQ(s.origin.device_key, c.key);
    // An empty expected name skips the comparison; the demo entry uses it, and its name is checked
    // after the loop.
    if (!c.name.empty()) {
      EXPECT_EQ(s.origin.device_name, c.name);
    }
    EXPECT_EQ(s.origin.serial, c.serial) << c.key;
  }
  EXPECT_NE(summarize(keyed("1005036123-DEMO"), std::nullopt).origin.device_name.find("(demo)"), std::string::npos);
}

TEST(LegacyConversion, RatesAndCounts) {
  EXPECT_EQ(default_sample_rate("1003050xyz"), 50000000u);
  EXPECT_EQ(default_sample_rate("1003020"), 25000000u);
  EXPECT_EQ(default_sample_rate("1003200"), 200000000u);
  EXPECT_EQ(default_sample_rate("1005018"), 1000000000u);
  // These two keys share their first five digits and still get different rates.
  EXPECT_EQ(default_sample_rate("100425"), 250000000u);
  EXPECT_EQ(default_sample_rate("100421"), 200000000u);
  EXPECT_EQ(default_sample_rate("nothing"), 1u);
  LegacyWorkspace w = keyed("1003050");
  w.end_sample = 77;
  // The workspace rate is still zero here, so the rate comes from the key.
  EXPECT_EQ(sample_rate(w, std::nullopt), 50000000u);
  w.sample_rate = 1000;
  EXPECT_EQ(sample_rate(w, std::nullopt), 1000u);
  EXPECT_EQ(sample_rate(w, LegacyCaptureConfig{.sample_rate = 5}), 5u);
  // A default config has a zero rate and must not hide the workspace's 1000.
  EXPECT_EQ(sample_rate(w, LegacyCaptureConfig{}), 1000u);
  EXPECT_EQ(sample_count(w, LegacyCaptureConfig{.samples = 9}), 9);
  EXPECT_EQ(sample_count(w, LegacyCaptureConfig{}), 77);
}

TEST(LegacyConversion, CaptureRequest) {
  LegacyWorkspace w;
  w.channel_count = 9;
  EXPECT_EQ(capture_request(w, std::nullopt), CaptureRequest{});
  const float inf = std::numeric_limits<float>::infinity();
  // Only 1.8 is finite and above zero, so the other five levels must each turn into 3.3 without
  // changing the order.
  LegacyCaptureConfig c{.logic_levels = {0, 1.8f, -1, inf, -inf, std::nanf("")},
                        .pulls = {"up"},
                        .sequence = "a_then_b",
                        .position = 0.95f};
  CaptureRequest r = capture_request(w, c);
  EXPECT_EQ(r.mode, "timing");
  EXPECT_EQ(r.logic_levels, (std::vector<float>{3.3f, 1.8f, 3.3f, 3.3f, 3.3f, 3.3f}));
  EXPECT_EQ(r.pulls, c.pulls);
  EXPECT_FALSE(r.trigger);  // both triggers none, though the sequence is set
  // Setting one trigger is enough for the request to carry both, the second as an empty
  // description.
  w.trigger_settings_a = {.kind = 1, .channel = 2};
  w.normal_mode = true;
  r = capture_request(w, c);
  ASSERT_TRUE(r.trigger);
  EXPECT_EQ(r.trigger->trig_a, (TriggerDefDesc{TriggerDefDesc::Edge{2, "rising"}}));
  EXPECT_EQ(r.trigger->trig_b, TriggerDefDesc{});
  // The config's 0.95 is cut to the upper limit.
  EXPECT_EQ(r.trigger->position, 0.9f);
  EXPECT_EQ(r.trigger->sequence, "a_then_b");
  EXPECT_EQ(r.trigger->mode, "normal");
  // A program wins over the settings block of the same trigger.
  w.trigger_a = LegacyTriggerProgram{{}, 9};
  // Covers the lower limit, while the fields below switch the same config to state mode.
  c.position = -0.2f;
  c.ext_50ohm = true;
  c.state_edge = "dual";
  c.state_clock_channel = 8;
  r = capture_request(w, c);
  // The settings block for channel 2 is still in place, so an external trigger here shows that the
  // program was used. The config's ext_50ohm flag appears as "50ohm".
  EXPECT_EQ(r.trigger->trig_a, (TriggerDefDesc{TriggerDefDesc::Ext{"rising", "50ohm"}}));
  EXPECT_EQ(r.trigger->position, 0.0f);
  EXPECT_EQ(r.mode, "state");
  EXPECT_EQ(r.state_edge, "dual");
  EXPECT_EQ(r.state_clock_channel, 8);
}

TEST(LegacyConversion, MarkersAndMeasures) {
  LegacyWorkspace w;
  // Each marker is id, sample, kind. Ids 20 and 40 are both triggers, so the user markers 10, 30
  // and 50 become 1, 2 and 3.
  w.markers = {{10, 100, 0}, {20, 200, 1}, {30, 300, 0}, {40, 400, 1}, {50, 500, 0}};
  // The first measure ends on the second trigger marker, which must resolve to -1. The second
  // refers to id 99, which does not exist, and the third lists its markers in descending order,
  // which must be kept.
  w.measures = {{{0, 17, 18}, 10, 40, 3, 2}, {{}, 10, 99, 1, 3}, {{5}, 50, 30, 2, 4}};
  ConvertedAnnotations a = convert_annotations(w);
  // The trigger at 400 must not replace the earlier one at 200.
  EXPECT_EQ(a.trigger_sample, 200u);
  EXPECT_EQ(a.markers, (std::vector<ConvertedMarker>{{1, 100}, {2, 300}, {3, 500}}));
  EXPECT_EQ(a.dropped_measures, 1u);
  // Kind code 18 has no name and disappears from the first measure; the last measure keeps id 3
  // although only two remain.
  EXPECT_EQ(a.measures, (std::vector<ConvertedMeasure>{{1, {"freq_avg", "low_avg"}, 3, 1, -1, 2},
                                                       {3, {"time_low"}, 2, 3, 2, 4}}));
}

TEST(LegacyConversion, LibraryScripts) {
  const std::optional<std::vector<LibraryScript>> index =
      std::vector<LibraryScript>{{"spi.js", "SPI"}, {"i2c.js", "i2c"}, {"i2c-2.js", "I2C"}};
  LegacyScriptInstance titled{"", {}, "I2C"};
  // Both "i2c" and "I2C" match without case, and the earlier entry wins over the exact spelling.
  EXPECT_EQ(find_library_script(index, titled), "i2c.js");
  EXPECT_EQ(find_library_script(std::nullopt, titled), std::nullopt);
  EXPECT_EQ(find_library_script(index, {"", {}, "can"}), std::nullopt);
  // Without a title the file name is enough, even when there is no index.
  EXPECT_EQ(find_library_script(std::nullopt, {"uart.js", {}, std::nullopt}), "uart.js");
  for (const char* unsafe : {"", ".", ".."})
    EXPECT_EQ(find_library_script(index, {unsafe, {}, std::nullopt}), std::nullopt) << unsafe;
}

}  // namespace
}  // namespace quarvel::legacy
