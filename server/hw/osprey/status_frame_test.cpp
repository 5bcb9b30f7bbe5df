/*
 * Builds status frames byte by byte and checks the parser, the started check and the probe codes
 * against them. The helpers nest as the frame does: a header with a core count, then records that
 * each hold two slots, joined by cat. They write version-dependent bytes under the same conditions
 * as the parser reads them, so a layout change must be made in both.
 */
#include "hw/osprey/status_frame.h"
#include "hw/osprey/test_bytes.h"

#include <gtest/gtest.h>

namespace quarvel::hw::osprey {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint8_t n) { return {1, 2, 4, 0x05, 0x02, 41, 1, 1, n}; }

// The fixed bytes set aux1 and aux3 and clear aux2 and aux4, so swapped neighbours show up. The
// model is dropped for version 1.
Bytes slot(uint8_t version, bool present, uint8_t model, uint8_t temp = 33) {
  Bytes s{version, static_cast<uint8_t>(present), 1, temp, 0, 1, 0};
  if (version >= 2) s.push_back(model);
  return s;
}

// ready, paused, overrun, underrun, trigged, core version, data available as given.
Bytes record(uint8_t version, uint8_t core_version, Bytes a, Bytes b, bool paused = true) {
  Bytes r{version, 1, 0, 1};
  if (version >= 2) r.push_back(paused);
  r.insert(r.end(), {0, 1, 1, core_version, 7, 9});
  r.insert(r.end(), a.begin(), a.end());
  r.insert(r.end(), b.begin(), b.end());
  if (version >= 3) r.insert(r.end(), {1, 0});
  return r;
}

TEST(OspreyStatusFrame, DecodesEveryRecordAndSlotVersion) {
  // Mixes record and slot versions, so a wrong length in one shifts all that follow. Model 9 in
  // the version 1 slot is never written and must read back as 0; the two 0xEE bytes at the end
  // must be ignored.
  const Bytes payload = cat({header(3), record(1, 0x21, slot(1, true, 9), slot(2, false, 3)),
                             record(2, 0x22, slot(2, true, 2), slot(2, true, 7)),
                             record(3, 0, slot(1, false, 0), slot(2, true, 0)), Bytes{0xEE, 0xEE}});
  auto s = parse_status_frame(payload);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->major, 2);
  EXPECT_EQ(s->minor, 4);
  EXPECT_EQ(s->build, 0x0205);
  EXPECT_EQ(s->temperature, 41);
  EXPECT_TRUE(s->clock_locked);
  EXPECT_TRUE(s->aux_flag);
  ASSERT_EQ(s->cores.size(), 3u);

  const CoreStatus& v1 = s->cores[0];
  EXPECT_TRUE(v1.aux1);
  EXPECT_TRUE(v1.ready);
  EXPECT_FALSE(v1.paused);  // not carried by version 1
  EXPECT_FALSE(v1.overrun);
  EXPECT_TRUE(v1.underrun);
  EXPECT_TRUE(v1.trigged);
  EXPECT_EQ(v1.core_version, 0x21);
  EXPECT_EQ(v1.data_available, 7);
  EXPECT_EQ(v1.aux5, 9);
  EXPECT_FALSE(v1.aux3);
  EXPECT_EQ(v1.probe_a, (ProbeSlot{.present = true, .aux1 = true, .aux3 = true, .temperature = 33, .model_code = 0}));
  EXPECT_EQ(v1.probe_b.model_code, 3);

  EXPECT_TRUE(s->cores[1].paused);
  EXPECT_FALSE(s->cores[1].aux3);
  EXPECT_TRUE(s->cores[2].aux3);
  EXPECT_FALSE(s->cores[2].aux4);
  EXPECT_FALSE(cores_started(*s));

  // Slots in channel order: the last group first, A before B.
  EXPECT_EQ(core_link_codes(s->cores), (Bytes{0xFF, 0, 1, 3, 0, 0xFF}));
}

TEST(OspreyStatusFrame, RefusesShortAndUnknownFrames) {
  struct Case {
    Bytes payload;
    StatusFrameError want;
  };
  using K = StatusFrameError::Kind;
  // 9 header bytes plus a 29-byte record: 4 fixed, 1 paused, 6 more, two 8-byte slots and 2
  // closing flags. Dropping the last byte must therefore report 37 bytes with 38 needed.
  const Bytes whole = cat({header(1), record(3, 1, slot(2, true, 1), slot(2, true, 1))});
  const Bytes empty_header = header(0);
  const Case cases[] = {
      {{}, {K::truncated, 0, 0, 1}},
      {Bytes(empty_header.begin(), empty_header.end() - 1), {K::truncated, 0, 8, 9}},
      {Bytes(whole.begin(), whole.end() - 1), {K::truncated, 0, whole.size() - 1, whole.size()}},
      {{2, 0, 0}, {K::unsupported_version, 2}},
  };
  for (const auto& c : cases) {
    auto s = parse_status_frame(c.payload);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.want) << s.error().text();
  }
  EXPECT_EQ(parse_status_frame(Bytes{}).error().text(), "status frame truncated (0 bytes, needed 1)");
  EXPECT_EQ(parse_status_frame(Bytes{2}).error().text(), "unsupported status frame version 2");
}

TEST(OspreyStatusFrame, NoCoresIsNeverStarted) {
  auto s = parse_status_frame(header(0));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->cores.empty());
  EXPECT_FALSE(cores_started(*s));
  // Started depends on the core version alone: 0x10 is enough although both slots are empty.
  auto one = parse_status_frame(cat({header(1), record(2, 0x10, slot(1, false, 0), slot(1, false, 0))}));
  ASSERT_TRUE(one);
  EXPECT_TRUE(cores_started(*one));
}

}  // namespace
}  // namespace quarvel::hw::osprey
