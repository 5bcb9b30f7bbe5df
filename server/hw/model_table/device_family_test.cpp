/*
 * Pins the model table by literal serial numbers. The first test runs a table of recognised
 * serials through each lookup, and the next feeds near misses that must select no family. A third
 * calls the lookups with a family but a serial that has no sub-model, since the family argument
 * alone must be enough for an answer. The last two cover the list helpers, which must drop foreign
 * serials without reordering the rest.
 */
#include "hw/model_table/device_family.h"

#include <gtest/gtest.h>

namespace quarvel::hw {
namespace {

// One serial with the answers expected of it; rate is in samples per second, samples is a count.
struct SerialCase {
  std::string_view serial;
  std::optional<DeviceFamily> family;
  std::string_view id;  // empty: no family
  std::string_view name;
  uint32_t rate;
  uint32_t samples;
  uint32_t channels;
};

TEST(DeviceFamily, SerialsSelectFamilyAndModel) {
  using F = DeviceFamily;
  // The seventh byte splits Egret and Heron into plain and X models: 1004251 is an Egret-X, while
  // 1004252XYZ stays an Egret. Several rows carry a tail after the prefix to show that it changes
  // nothing.
  const SerialCase cases[] = {
      {"100425", F::egret, "egret", "Egret", 250000000, 1000000, 9},
      {"1004251", F::egret, "egret-x", "Egret-X", 250000000, 1000000, 9},
      {"1004252XYZ", F::egret, "egret", "Egret", 250000000, 1000000, 9},
      {"100421", F::heron, "heron", "Heron", 200000000, 1000000, 9},
      {"10042110042", F::heron, "heron-x", "Heron-X", 200000000, 1000000, 9},
      {"1005018", F::osprey, "osprey-s", "Osprey-S", 1000000000, 1000000, 18},
      {"1005036", F::osprey, "osprey-m", "Osprey-M", 1000000000, 1000000, 36},
      {"1005054abc", F::osprey, "osprey-l", "Osprey-L", 1000000000, 1000000, 54},
      {"10032501", F::plover, "plover", "Plover", 250000000, 1000000, 4},
      {"1003020", F::curlew, "curlew-1", "Curlew-1", 25000000, 256000, 4},
      {"1003050", F::curlew, "curlew-2", "Curlew-2", 50000000, 1000000, 4},
      {"10031009", F::curlew, "curlew-3", "Curlew-3", 100000000, 2000000, 4},
      {"1003200", F::curlew, "curlew-4", "Curlew-4", 200000000, 4000000, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    // Fatal on mismatch, so the lookups below run only for a family that the serial really
    // selects. They dereference the expected family, so each row needs one; serials without a
    // family belong in the next test.
    ASSERT_EQ(family_from_serial(c.serial), c.family);
    EXPECT_EQ(model_id(*c.family, c.serial), c.id);
    EXPECT_EQ(display_name(*c.family, c.serial), c.name);
    EXPECT_EQ(max_sample_rate(*c.family, c.serial), c.rate);
    EXPECT_EQ(max_samples(*c.family, c.serial), c.samples);
    EXPECT_EQ(channel_count(c.family, c.serial), c.channels);
  }
}

TEST(DeviceFamily, SerialsOfNoFamily) {
  // Each is cut short or wrong in its last byte: 100501 lacks the seventh byte of an Osprey
  // prefix, and 1003251 is one off Plover's 1003250.
  for (std::string_view s : {"", "10042", "100501", "1005", "1003251", "1003", "1005019"})
    EXPECT_EQ(family_from_serial(s), std::nullopt) << s;
  // A valid prefix counts only at byte 0 and unbroken.
  for (std::string_view s : {" 100425", "x1005018", "0100421", "100 425"}) EXPECT_EQ(family_from_serial(s), std::nullopt) << s;
  EXPECT_EQ(family_byte(family_from_serial("nope")), kNoFamily);
  EXPECT_EQ(family_byte(DeviceFamily::curlew), 4);
  EXPECT_EQ(channel_count(std::nullopt, "nope"), 9u);
}

TEST(DeviceFamily, FamilyRowsForSerialsWithoutASubModel) {
  // Total over the families even for serials from_serial would not accept.
  EXPECT_EQ(model_id(DeviceFamily::osprey, "100501"), "osprey");
  EXPECT_EQ(display_name(DeviceFamily::osprey, ""), "Osprey");
  EXPECT_EQ(channel_count(DeviceFamily::osprey, "1005"), 18u);
  EXPECT_EQ(model_id(DeviceFamily::curlew, "1003"), "curlew");
  EXPECT_EQ(display_name(DeviceFamily::curlew, "1003"), "Curlew");
  // The family-level row is a row of its own: it has Curlew-4's rate but 1,000,000 samples, not
  // Curlew-4's 4,000,000.
  EXPECT_EQ(max_sample_rate(DeviceFamily::curlew, "1003"), 200000000u);
  EXPECT_EQ(max_samples(DeviceFamily::curlew, "1003"), 1000000u);
  EXPECT_EQ(model_id(DeviceFamily::plover, ""), "plover");
}

// The filter template needs only a serial member that converts to a string view; tag tells the
// survivors apart.
struct Record {
  std::string serial;
  int tag;
};

TEST(DeviceFamily, CurlewFilterKeepsOnlyCurlewSerialsInOrder) {
  // 100320 is one byte short of 1003200, and 1003999 and 1003300 share only the leading 1003.
  std::vector<Record> list{{"1003200ABC", 1}, {"100320", 2}, {"1003999", 3}, {"1003020", 4},
                           {"1005018", 5},    {"1003050", 6}, {"1003300", 7}};
  retain_curlew_serials(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].tag, 1);
  EXPECT_EQ(list[1].tag, 4);
  EXPECT_EQ(list[2].tag, 6);
}

TEST(DeviceFamily, OspreyListingPairsSerialsWithModelIds) {
  // The argument vector is gone after this statement, so each pair has to own its serial.
  auto pairs = collect_string_pairs({"1005054X", "100501", "1003250", "1005018", "1005036"});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string_view>{"1005054X", "osprey-l"}));
  EXPECT_EQ(pairs[1].second, "osprey-s");
  EXPECT_EQ(pairs[2].second, "osprey-m");
}

}  // namespace
}  // namespace quarvel::hw
