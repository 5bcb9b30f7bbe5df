/*
 * Checks the block readers against streams written by the fixture functions. Besides the kept
 * values, the tests look at where the reader stands afterwards, either by a marker byte placed
 * behind the block or by the bytes remaining. That catches skipped fields of the wrong width,
 * which the returned records would not show. Failure cases compare the full error text.
 */
#include "project/legacy/content_blocks.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;
using fixture::Source;

TEST(LegacyContent, TriggerSettingsKeepWhatParses) {
  Bytes b;
  fixture::TriggerSettings t{.kind = 2, .mask = 0b1010, .channel = 7};
  t.step = {1, 2, 3};  // does not parse
  // The middle step does not parse, so of three stored steps two remain and the third moves up to
  // index 1.
  t.steps = {fixture::step_blob({{4, 200}, 1.5, std::nullopt}), {9}, fixture::step_blob({{5}})};
  fixture::trigger_settings(b, t);
  b.u8(0xEE);
  Source s(b);
  auto r = read_trigger_settings(s.reader);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->kind, 2);
  EXPECT_EQ(r->mask, 0b1010u);
  EXPECT_EQ(r->channel, 7);
  EXPECT_FALSE(r->step);
  ASSERT_EQ(r->steps.size(), 2u);
  EXPECT_EQ(r->steps[0].cells[0], 4);
  EXPECT_EQ(r->steps[0].cells[1], 0);  // a stored 200 reads as 0
  EXPECT_EQ(r->steps[0].t_min, 1.5);
  EXPECT_FALSE(r->steps[0].t_max);
  // The byte written behind the block comes next only if the unused closing fields were read at
  // their full width.
  EXPECT_EQ(*s.reader.byte(), 0xEE);
}

TEST(LegacyContent, Annotations) {
  Bytes b;
  fixture::annotations(b, {{1, 100, 0}, {2, 200, 1}}, {{3, 1, 2, {{4, 6}, {9, 2}}}, {0x10005, 2, 1, {}}});
  Source s(b);
  auto r = read_annotations(s.reader);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->markers, (std::vector<LegacyMarker>{{1, 100, 0}, {2, 200, 1}}));
  ASSERT_EQ(r->measures.size(), 2u);
  // The record's order differs from the fixture's: kinds, markers 1 and 2, channel 3, precision 6.
  // The 6 belongs to the first computation; the 2 stored with the second is dropped.
  EXPECT_EQ(r->measures[0], (LegacyMeasure{{4, 9}, 1, 2, 3, 6}));
  EXPECT_EQ(r->measures[1], (LegacyMeasure{{}, 2, 1, 5, 3}));  // low 16 bits; no computation: 3
  EXPECT_EQ(s.reader.remaining(), 0u);
}

TEST(LegacyContent, AnnotationFailuresNameTheirBlock) {
  struct Case {
    size_t offset;  // of the byte to damage
    uint8_t value;
    std::string expected;
  };
  Bytes good;
  fixture::annotations(good, {{1, 100, 0}}, {{3, 1, 2, {{4, 6}}}});
  // Two version bytes, the marker count, one marker of 31 bytes with a five-byte text, and two
  // unused 64-bit values: 10 + 31 + 16 = 57. The later offsets build on this, so a change to the
  // marker layout moves them too.
  const size_t measure = 1 + 1 + 8 + (1 + 8 + 8 + 8 + 5 + 1) + 16;  // at the measurements version
  const std::vector<Case> cases = {
      {0, 1, "annotations: unsupported version 1"},
      {1, 2, "markers: unsupported version 2"},
      {10, 0, "marker: unsupported version 0"},
      {measure, 2, "measurements: unsupported version 2"},
      {measure + 9, 1, "measurement: unsupported version 1"},
      {measure + 9 + 1 + 8 * 4 + 8, 3, "computation: unsupported version 3"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so only one version byte is wrong at a time and the error
    // must name that block.
    std::vector<uint8_t> bytes = good.data();
    bytes[c.offset] = c.value;
    Source s(bytes);
    auto r = read_annotations(s.reader);
    ASSERT_FALSE(r) << c.expected;
    EXPECT_EQ(r.error().text, c.expected);
  }
}

TEST(LegacyContent, Scripts) {
  // Both versions must give the same records, since the groups added by version 1 are read but not
  // kept.
  for (uint32_t version : {0u, 1u}) {
    Bytes b;
    fixture::scripts(b,
                     {{"C:\\scripts\\i2c.js", 2, {{"speed", "100", "100 kHz", 1}, {"", "dropped", ""}, {"addr", "7", ""}}},
                      {"/home/x/spi.js", 0, {}},
                      {"dir/", 1, {}},
                      {"uart.js", 0, {}}},
                     {{"C:\\b\\builder.js", 0, {}}}, {{"pat.js", 0, {{"n", "1", ""}}}, {"other.js", 0, {}}}, version);
    b.u8(0x55);
    Source s(b);
    auto r = read_scripts(s.reader);
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_EQ(r->decoders.size(), 4u);
    EXPECT_EQ(r->decoders[0].file_name, "i2c.js");
    // Three settings were stored; the one with an empty id is gone, and the empty third text of
    // "addr" reads as none.
    EXPECT_EQ(r->decoders[0].settings,
              (std::vector<LegacyScriptSetting>{{"speed", "100", "100 kHz"}, {"addr", "7", std::nullopt}}));
    EXPECT_FALSE(r->decoders[0].title);
    EXPECT_EQ(r->decoders[1].file_name, "spi.js");
    // A path that ends in a slash leaves an empty name, and the instance is still kept.
    EXPECT_EQ(r->decoders[2].file_name, "");
    EXPECT_EQ(r->decoders[3].file_name, "uart.js");
    EXPECT_EQ(r->builders, (std::vector<std::string>{"builder.js"}));
    ASSERT_TRUE(r->pattern);
    EXPECT_EQ(r->pattern->file_name, "pat.js");
    EXPECT_EQ(*s.reader.byte(), 0x55) << version;
  }
  Bytes bad;
  // The version is valid and the start marker is off by one, so the failure comes from the marker
  // check.
  bad.u32(0).u64(0x53637202);
  Source s(bad);
  EXPECT_EQ(read_scripts(s.reader).error().text, "scripts: expected marker 0x53637201, found 0x53637202");
}

TEST(LegacyContent, DeviceStrings) {
  // No strings, a few, and the highest number allowed; in each case the end marker must be
  // consumed as well.
  for (size_t n : {0u, 3u, 8u}) {
    Bytes b;
    fixture::device_strings(b, std::vector<std::vector<uint8_t>>(n, std::vector<uint8_t>{1, 2}));
    Source s(b);
    auto r = read_device_strings(s.reader);
    ASSERT_TRUE(r) << n;
    EXPECT_EQ(r->size(), n);
    EXPECT_EQ(s.reader.remaining(), 0u);
  }
  Bytes b;
  // Nine strings are one over the limit, so this fails even though an end marker may follow.
  fixture::device_strings(b, std::vector<std::vector<uint8_t>>(9, std::vector<uint8_t>{1}));
  Source s(b);
  EXPECT_EQ(read_device_strings(s.reader).error().text, "the device block does not end");
}

}  // namespace
}  // namespace quarvel::legacy
