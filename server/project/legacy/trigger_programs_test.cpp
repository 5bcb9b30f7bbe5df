/*
 * Checks the two program decoders against blobs built by the fixtures and by hand, then the
 * conversions against tables of expected definitions. The decoder tests pair normal input with
 * short, wrongly versioned and overlong input; where they compare an error's text or kind, this
 * shows which check refused it. The conversion tables need no bytes: they start from decoded
 * programs and settings.
 */
#include "project/legacy/trigger_programs.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"

namespace quarvel::legacy {
namespace {

using fixture::Step;
using E = TriggerDefDesc;

std::string error_of(const LResult<LegacyTriggerProgram>& r) { return r ? "ok" : r.error().text; }

TEST(LegacyTriggerPrograms, Format4) {
  // Cell code 200 is out of range and must come back as 0, while 7 is the highest code kept.
  auto p = read_trigger_program(fixture::program_blob({{{4, 200, 7}, 1e-6, 2e-6}, {{5}}}, 3));
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->kind, 3);
  ASSERT_EQ(p->steps.size(), 2u);
  EXPECT_EQ(p->steps[0].cells.size(), 128u);
  EXPECT_EQ(p->steps[0].cells[1], 0);
  EXPECT_EQ(p->steps[0].t_min, 1e-6);
  EXPECT_EQ(p->steps[0].t_max, 2e-6);
  EXPECT_FALSE(p->steps[1].t_min);
  EXPECT_EQ(read_trigger_program(fixture::program_blob({}, 40))->kind, 11);

  // Two version bytes, then seven of the count's eight bytes.
  std::vector<uint8_t> nine = {2, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(error_of(read_trigger_program(nine)), "truncated configuration blob");
  // 160 / 16 allows 10 steps, so 11 is refused before a step is read.
  std::vector<uint8_t> lying(160, 0);
  lying[0] = lying[1] = 2;
  lying[2] = 11;
  EXPECT_EQ(error_of(read_trigger_program(lying)), "trigger program announces more steps than it holds");
  auto bad = fixture::program_blob({{{1}}}, 0);
  // Byte 10 is the first step's version: two version bytes and the eight-byte count precede it.
  bad[10] = 3;
  EXPECT_EQ(error_of(read_trigger_program(bad)), "trigger step: unsupported blob version 3");
  // Byte 10 is still wrong, so this also shows that the program's version is checked first.
  bad[0] = 1;
  EXPECT_EQ(error_of(read_trigger_program(bad)), "trigger program: unsupported blob version 1");
  auto no_kind = fixture::program_blob({}, 0);
  no_kind.pop_back();
  EXPECT_EQ(error_of(read_trigger_program(no_kind)), "truncated configuration blob");
}

TEST(LegacyTriggerPrograms, Format3) {
  struct Case {
    uint8_t final_byte;
    uint8_t kind;
  };
  // 1 and 2 change places, 3 and 11 move down by one, and 0 and 12 lie outside the table.
  for (Case c : std::vector<Case>{{1, 1}, {2, 0}, {3, 2}, {11, 10}, {0, 11}, {12, 11}}) {
    auto p = read_zvk_trigger_program(fixture::zvk_program({{{6, 9}, std::nullopt, 0.5}}, c.final_byte));
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->kind, c.kind) << int(c.final_byte);
    ASSERT_EQ(p->steps.size(), 1u);
    EXPECT_EQ(p->steps[0].cells.size(), 64u);
    EXPECT_EQ(p->steps[0].cells[0], 6);
    EXPECT_EQ(p->steps[0].cells[1], 0);
    EXPECT_EQ(p->steps[0].t_max, 0.5);
    EXPECT_FALSE(p->steps[0].t_min);
  }
  EXPECT_EQ(error_of(read_zvk_trigger_program(std::vector<uint8_t>{1, 2, 3})),
            "trigger program too short to be compressed");
  EXPECT_EQ(error_of(read_zvk_trigger_program(fixture::zvk_program({}, 1, 2))),
            "legacy trigger program: unsupported version 2");
  auto cut = fixture::zvk_program({{{1}}}, 1);
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(read_zvk_trigger_program(cut));
  // A step announced but not there: the end-of-file error.
  fixture::Bytes d;
  // The 83 bytes after the header make one step, where the count says two.
  d.u8(1).u32(2).zeros(83);
  fixture::Bytes packed;
  packed.u32(0).raw(fixture::zlib(d.data()));
  EXPECT_EQ(read_zvk_trigger_program(packed.data()).error().kind, LegacyErrorKind::end_of_file);
  // A small stream that inflates to far more than any program is refused
  // before it is all held.
  std::vector<uint8_t> zeros(size_t{64} << 20, 0);
  // 64 MiB is four times the limit, so inflating stops about a quarter of the way through.
  zeros[0] = 1;
  fixture::Bytes bomb;
  bomb.u32(0).raw(fixture::zlib(zeros));
  // Makes sure that the input itself is small, so the refusal comes from the inflated size.
  ASSERT_LT(bomb.size(), size_t{1} << 20);
  EXPECT_EQ(error_of(read_zvk_trigger_program(bomb.data())), "trigger program inflates beyond any plausible size");
}

TEST(LegacyTriggerPrograms, ConvertPrograms) {
  // The two limits differ so that swapped ones would show in the pulse and step cases.
  auto step = [](std::vector<uint8_t> cells) { return LegacyStep{0.1, 0.2, std::move(cells)}; };
  struct Case {
    const char* what;
    LegacyTriggerProgram p;
    uint64_t n;
    bool ext_50ohm;
    TriggerDefDesc expected;
  };
  // The channel count cuts what is seen. In the logic case cell 3 has the right code, but n = 3
  // leaves channels 0 and 2; in the steps case n = 2 keeps two of four cells.
  const std::vector<Case> cases = {
      {"ext rising", {{}, 9}, 9, true, {E::Ext{"rising", "50ohm"}}},
      {"ext falling", {{}, 10}, 9, false, {E::Ext{"falling", "100k"}}},
      {"none", {{step({5})}, 11}, 9, false, {}},
      {"no steps", {{}, 0}, 9, false, {}},
      {"falling edge", {{step({0, 4, 5})}, 0}, 9, false, {E::Edge{2, "falling"}}},
      {"rising edge", {{step({0, 4, 5})}, 1}, 9, false, {E::Edge{1, "rising"}}},
      {"edge past the channels", {{step({0, 0, 0, 0, 0, 0, 0, 0, 0, 5})}, 0}, 9, false, {}},
      {"logic", {{step({3, 0, 3, 3})}, 2}, 3, false, {E::Logic{{0, 2}}}},
      {"logic of nothing", {{step({1})}, 2}, 3, false, {}},
      {"pulse high", {{step({2, 6, 1})}, 3}, 9, false, {E::Pulse{1, "high", 0.1, 0.2}}},
      {"pulse low", {{step({1, 7, 2})}, 4}, 9, false, {E::Pulse{1, "low", 0.1, 0.2}}},
      {"steps", {{step({4, 5, 6, 7}), step({0, 1, 2, 3})}, 6}, 2, false,
       {E::Steps{{{{"rise", "fall"}, 0.1, 0.2}, {{"x", "1"}, 0.1, 0.2}}}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_trigger_program(c.p, c.n, c.ext_50ohm), c.expected) << c.what;
  // A decoded step can have 128 cells; only as many as there are channels remain.
  const LegacyStep wide{std::nullopt, std::nullopt, std::vector<uint8_t>(128, 4)};
  EXPECT_EQ(convert_steps(std::vector<LegacyStep>{wide}, 9)[0].cells.size(), 9u);
}

TEST(LegacyTriggerPrograms, ConvertSettings) {
  struct Case {
    const char* what;
    LegacyTriggerSettings s;
    uint64_t n;
    TriggerDefDesc expected;
  };
  const LegacyStep pulse{1e-3, std::nullopt, {0, 0, 1}};
  // The two refused edges meet different bounds: channel 200 is below n = 255 but not below 128,
  // while channel 9 equals n. Mask 0b1010 names channels 1 and 3, and n = 2 leaves only 1.
  const std::vector<Case> cases = {
      {"edge", {.kind = 1, .channel = 3}, 9, {E::Edge{3, "rising"}}},
      {"edge falling", {.kind = 0, .channel = 0}, 9, {E::Edge{0, "falling"}}},
      {"edge past the channels", {.kind = 1, .channel = 200}, 255, {}},
      {"edge past the device", {.kind = 1, .channel = 9}, 9, {}},
      {"logic", {.mask = 0b1010, .kind = 2}, 4, {E::Logic{{1, 3}}}},
      {"logic of two channels", {.mask = 0b1010, .kind = 2}, 2, {E::Logic{{1}}}},
      {"logic of none", {.mask = 0, .kind = 2}, 9, {}},
      {"pulse", {.step = pulse, .kind = 3}, 9, {E::Pulse{2, "high", 1e-3, std::nullopt}}},
      {"pulse without step", {.kind = 4}, 9, {}},
      {"steps", {.steps = {pulse}, .kind = 5}, 3, {E::Steps{{{{"x", "x", "1"}, 1e-3, std::nullopt}}}}},
      {"no steps", {.kind = 8}, 3, {}},
      {"ext", {.kind = 10}, 3, {E::Ext{"falling", "100k"}}},
      {"the older series' default", {}, 9, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(convert_trigger_settings(c.s, c.n, false), c.expected) << c.what;
}

}  // namespace
}  // namespace quarvel::legacy
