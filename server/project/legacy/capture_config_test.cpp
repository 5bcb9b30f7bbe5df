/*
 * Checks each configuration reader against blobs built byte by byte, then the choice between
 * readers. The builder functions write fields in the order the readers consume them, so a layout
 * change has to be made on both sides. Each builder takes as parameters just the values its tests
 * vary. Failure cases cut, lengthen or damage a good blob and compare the exact error text, which
 * shows which section refused it.
 */
#include "project/legacy/capture_config.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;

std::string error_of(const LResult<LegacyCaptureConfig>& r) { return r ? "ok" : r.error().text; }

std::vector<uint8_t> curlew(size_t size, int64_t total = 1000, int64_t post = 250) {
  Bytes b;
  b.u8(0).le(50000000, 4).zeros(4).le(total, 8).zeros(8).le(post, 8).zeros(14).f64_le(1.65).zeros(4).le(0xAABBCCDD, 4);
  // The fields above add up to 63 bytes. Resizing to less cuts into the magic word, and resizing
  // to more pads with zeros.
  b.data().resize(size);
  return b.data();
}

std::vector<uint8_t> plover(uint32_t seq = 2) {
  Bytes b;
  b.u8(1).u8(1).le(seq, 4);
  // The first two frequency sections are zeros after the version byte, so a reader that took its
  // rate from either would get 0 instead of 100000000.
  b.u8(1).zeros(13).u8(1).zeros(13).u8(1).u8(0).le(100000000, 4).zeros(8);
  b.le(2500, 2).le(2000, 8).le(500, 8);
  return b.data();
}

// Writes three level codes, 0, `level` and 7, and a post count of 0, so the position stays at its
// default.
std::vector<uint8_t> heron(uint8_t state, uint8_t edge, uint8_t level = 4) {
  Bytes b;
  b.u8(0).le(1000, 8).le(0, 8).zeros(8).u8(0).u8(level).u8(7).u8(state).u8(edge).u8(1).zeros(5).u8(3);
  b.u8(1).u8(0).u8(1).u8(0).u8(0).u8(1);  // enables
  b.u8(1).u8(0).u8(1);                    // terminations of inputs 6, 5, 4
  b.le(0xAABBCCDD, 4);
  return b.data();
}

// Total and post are both 100, the highest post that set_position still accepts.
std::vector<uint8_t> egret(uint32_t edge) {
  Bytes b;
  b.u8(2).le(0x0203, 2).u8(1).le(1, 4).u8(0).zeros(2);
  b.u8(1).zeros(15).u8(1).zeros(13).le(edge, 4);
  b.u8(1).u8(0).le(250000000, 4).zeros(8);
  b.le(1800, 2).le(3300, 2).le(5000, 2).le(100, 8).le(100, 8).u8(0);
  return b.data();
}

// One 23-byte probe section with the same pull code on all nine inputs, so a test can tell the two
// probes of a group apart by pull name.
void osprey_probe(Bytes& b, uint16_t mv, uint8_t pull) {
  b.u8(1).le(mv, 2).zeros(2);
  for (int i = 0; i < 9; ++i) b.u8(pull);
  b.zeros(9);
}
// The defaults give a version 1 group with no clock edge. Tests name only the members they change,
// and the three versions can be set separately because each alters the length.
struct Group {
  uint8_t version = 1, selector = 0, edge = 0, trigger_version = 1, pattern_version = 1;
  bool on_trigger = false;
};
std::vector<uint8_t> osprey(uint8_t version, const std::vector<Group>& groups) {
  Bytes b;
  b.u8(version);
  // Counts up across all probes, so every probe has its own voltage and the order of groups shows
  // in the result: 1.000 and 1.001 for the first group written, 1.002 and 1.003 for the second.
  uint16_t mv = 1000;
  for (const Group& g : groups) {
    b.u8(g.version);
    osprey_probe(b, mv++, 1);
    osprey_probe(b, mv++, 2);
    b.u8(g.selector).u8(g.edge).u8(0).u8(g.trigger_version);
    for (int i = 0; i < 2; ++i) b.u8(1).zeros(5);
    for (int i = 0; i < 2; ++i) b.u8(1).zeros(12);
    // The version-dependent lengths here and in the next two lines must match the skips in
    // osprey_group.
    b.zeros(g.trigger_version == 1 ? 5 : 4);
    b.u8(g.pattern_version).u8(0).u8(g.on_trigger).zeros(g.pattern_version == 1 ? 2 : 1).zeros(22);
    if (g.version == 2) b.u8(0);
  }
  b.u8(0).le(500000000, 4).le(4000, 8).le(1000, 8).zeros(2);
  b.u8(1).u8(1).zeros(version == 2 ? 5 : 4).le(0xAABBCCDD, 4);
  return b.data();
}

TEST(LegacyCaptureConfig, Curlew) {
  // At 62 bytes the blob is one short, so the read of the magic word runs out of data.
  EXPECT_EQ(error_of(curlew_config(curlew(62))), "truncated configuration blob");
  auto c = curlew_config(curlew(80));
  ASSERT_TRUE(c) << c.error().text;
  // Padding after the magic word must not change the result.
  EXPECT_EQ(*c, *curlew_config(curlew(63)));
  EXPECT_EQ(c->sample_rate, 50000000u);
  EXPECT_EQ(c->samples, 1000);
  EXPECT_FLOAT_EQ(c->position, 0.75f);
  EXPECT_EQ(c->logic_levels, (std::vector<float>{1.65f}));
  // These lie just outside the accepted range of 1 to 1000. The position stays 0 while the sample
  // count is still kept.
  for (int64_t post : {0, 1001}) {
    auto d = curlew_config(curlew(63, 1000, post));
    EXPECT_EQ(d->position, 0.0f);
    EXPECT_EQ(d->samples, 1000);
  }
  auto bad = curlew(63);
  // The magic word takes bytes 59 to 62, so this damages its second byte and leaves every field
  // intact.
  bad[60] = 0;
  EXPECT_EQ(error_of(curlew_config(bad)), "curlew configuration: configuration blob does not end with its magic word");
}

TEST(LegacyCaptureConfig, Plover) {
  auto c = plover_config(plover());
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->sequence, "b_then_a");
  EXPECT_EQ(c->sample_rate, 100000000u);
  EXPECT_EQ(c->logic_levels, (std::vector<float>{2.5f}));
  EXPECT_FLOAT_EQ(c->position, 0.75f);
  for (uint32_t seq : {0u, 9u}) EXPECT_EQ(plover_config(plover(seq))->sequence, "a_or_b");
  auto longer = plover();
  longer.push_back(0);
  EXPECT_EQ(error_of(plover_config(longer)), "plover configuration: 1 bytes left over");
  auto bad = plover();
  // Byte 1 is the version of the nested trigger configuration, directly after the blob's own
  // version.
  bad[1] = 2;
  EXPECT_EQ(error_of(plover_config(bad)), "plover trigger configuration: unsupported blob version 2");
  bad = plover();
  // The two versions and the sequence take 6 bytes and the first frequency section 14, so byte 20
  // is the second section's version. It is checked even though that section's contents are unused.
  bad[20] = 0;
  EXPECT_EQ(error_of(plover_config(bad)), "frequency: unsupported blob version 0");
}

TEST(LegacyCaptureConfig, Heron) {
  // State is 0 but the edge code is a valid 2, so an edge in the result would mean the state byte
  // was ignored.
  auto off = heron_config(heron(0, 2));
  ASSERT_TRUE(off) << off.error().text;
  EXPECT_FALSE(off->state_edge);
  EXPECT_EQ(off->logic_levels, (std::vector<float>{1.8f, 5.0f, 3.3f}));  // code 7 gives 3.3
  EXPECT_EQ(off->sequence, "a_and_b");
  EXPECT_TRUE(off->ext_50ohm);
  EXPECT_EQ(off->industrial, (std::vector<IndustrialDesc>{{true, "hi-z"},
                                                          {false, "hi-z"},
                                                          {true, "hi-z"},
                                                          {false, "120ohm"},
                                                          {false, "hi-z"},
                                                          {true, "120ohm"}}));
  // The blob holds no rate, so the default has to show through.
  EXPECT_EQ(off->sample_rate, 0u);
  auto on = heron_config(heron(1, 2));
  EXPECT_EQ(on->state_edge, "dual");
  EXPECT_EQ(on->state_clock_channel, 8);
  EXPECT_EQ(heron_config(heron(1, 0))->state_edge, "falling");
  // Code 5 has no name of its own and falls back to "rising".
  EXPECT_EQ(heron_config(heron(1, 5))->state_edge, "rising");
}

TEST(LegacyCaptureConfig, Egret) {
  auto c = egret_config(egret(1));
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->state_edge, "rising");
  // This reader finds the clock edge but sets no clock channel.
  EXPECT_FALSE(c->state_clock_channel);
  EXPECT_EQ(c->sample_rate, 250000000u);
  EXPECT_EQ(c->logic_levels, (std::vector<float>{1.8f, 3.3f, 5.0f}));
  EXPECT_EQ(c->sequence, "a_then_b");
  // Mask 0x0203: inputs 0 and 1 on, input 0 terminated.
  EXPECT_EQ(c->industrial[0], (IndustrialDesc{true, "120ohm"}));
  EXPECT_EQ(c->industrial[1], (IndustrialDesc{true, "hi-z"}));
  EXPECT_EQ(c->industrial[2], (IndustrialDesc{false, "hi-z"}));
  EXPECT_EQ(c->position, 0.0f);  // P = T
  // The low byte of 258 is 2, the code for "falling", so this fails if the code is ever cut to one
  // byte.
  EXPECT_FALSE(egret_config(egret(258))->state_edge);
  EXPECT_EQ(egret_config(egret(3))->state_edge, "dual");
  auto longer = egret(1);
  longer.insert(longer.end(), {0, 0});
  EXPECT_EQ(error_of(egret_config(longer)), "egret configuration: 2 bytes left over");
}

TEST(LegacyCaptureConfig, Osprey) {
  auto one = osprey_config(osprey(1, {{.edge = 1, .on_trigger = true}}), 18);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_EQ(one->logic_levels, (std::vector<float>{1.0f, 1.001f}));
  EXPECT_EQ(one->pulls.size(), 18u);
  EXPECT_EQ(one->pulls[0], "up");
  // Index 9 is the first input of the second probe, which was written with pull code 2.
  EXPECT_EQ(one->pulls[9], "none");
  EXPECT_EQ(one->state_edge, "rising");
  EXPECT_EQ(one->state_clock_channel, 8);
  EXPECT_EQ(one->sample_rate, 500000000u);
  EXPECT_EQ(one->sequence, "a_or_b");
  EXPECT_TRUE(one->ext_50ohm);
  EXPECT_TRUE(one->generate_on_trigger);
  EXPECT_FLOAT_EQ(one->position, 0.75f);
  EXPECT_TRUE(one->industrial.empty());

  // The section read first holds channels 18 to 35.
  auto two = osprey_config(osprey(2, {{.version = 2, .selector = 1, .edge = 2, .trigger_version = 2, .pattern_version = 2},
                                      {.on_trigger = false}}),
                           36);
  ASSERT_TRUE(two) << two.error().text;
  EXPECT_EQ(two->state_edge, "falling");
  // The first section read ends up as t = 1 with its second probe selected: 18 + 8 + 9 = 35. The
  // other group has edge code 0 and is passed over.
  EXPECT_EQ(two->state_clock_channel, 35);
  EXPECT_EQ(two->logic_levels, (std::vector<float>{1.002f, 1.003f, 1.0f, 1.001f}));
  // The flag comes from the section read last.
  EXPECT_FALSE(two->generate_on_trigger);

  auto v2 = osprey(2, {{}});
  auto v1 = osprey(1, {{}});
  EXPECT_EQ(v2.size(), v1.size() + 1);
  // A blob of one group read for 36 channels meets its trailer where the
  // second group should be.
  EXPECT_EQ(error_of(osprey_config(v1, 36)), "osprey group configuration: unsupported blob version 0");
  // A group section takes more than 100 bytes, so 60 bytes end inside the first one.
  EXPECT_EQ(error_of(osprey_config(std::vector<uint8_t>(v1.begin(), v1.begin() + 60), 18)), "truncated configuration blob");
  // Byte 1 is the first group's version, right after the blob's.
  v1[1] = 3;
  EXPECT_EQ(error_of(osprey_config(v1, 18)), "osprey group configuration: unsupported blob version 3");
}

TEST(LegacyCaptureConfig, ChosenByFamily) {
  LegacyWorkspace w;
  EXPECT_FALSE(capture_config(w));
  w.device_config = heron(0, 0);
  w.family_code = 4;
  EXPECT_TRUE(capture_config(w));
  // No reader is tied to family 6, so even a good blob gives none.
  w.family_code = 6;
  EXPECT_FALSE(capture_config(w));
  w.family_code = 7;  // the blob is not an Egret one
  EXPECT_FALSE(capture_config(w));
  // The family code and blob still do not match here, yet the configuration read from the file is
  // returned without looking at them.
  w.zvk_config = LegacyCaptureConfig{.sequence = "a_and_b"};
  EXPECT_EQ(capture_config(w)->sequence, "a_and_b");
}

TEST(LegacyCaptureConfig, OlderSeriesSection) {
  Bytes b;
  // Only three enables are stored, while the result must list six inputs. Level code 9 checks the
  // 3.3 V fallback.
  fixture::zvk_config(b, {.state = 1, .edge = 0, .ext_50ohm = true, .enables = {1, 0, 1}, .post = 250, .total = 1000,
                          .levels = {0, 4, 9}, .sequence = 3});
  fixture::Source s(b);
  auto c = read_zvk_config(s.reader);
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(c->state_edge, "falling");
  EXPECT_EQ(c->state_clock_channel, 8);
  EXPECT_TRUE(c->ext_50ohm);
  EXPECT_FLOAT_EQ(c->position, 0.75f);
  EXPECT_EQ(c->samples, 1000);
  EXPECT_EQ(c->logic_levels, (std::vector<float>{1.8f, 5.0f, 3.3f}));
  EXPECT_EQ(c->sequence, "a_and_b");
  ASSERT_EQ(c->industrial.size(), 6u);
  EXPECT_TRUE(c->industrial[2].enabled);
  EXPECT_FALSE(c->industrial[3].enabled);
  // The section sits within a larger stream, so the reader must stop exactly at its end.
  EXPECT_EQ(s.reader.remaining(), 0u);
  Bytes bad;
  fixture::zvk_config(bad, {.version = 2});
  fixture::Source t(bad);
  EXPECT_EQ(read_zvk_config(t.reader).error().text, "zvk configuration: unsupported version 2");
}

}  // namespace
}  // namespace quarvel::legacy
