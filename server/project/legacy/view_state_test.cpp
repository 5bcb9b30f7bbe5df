/*
 * Checks view_state with one table of cases, each pairing a small workspace with the exact text
 * expected, or none. The helpers build workspaces from rows, scale and offset alone. Comparing
 * whole strings also pins the order of members and the number format.
 */
#include "project/legacy/view_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quarvel::legacy {
namespace {

// The default scale of 0 yields no viewport, so cases about rows see only the effect of their
// rows.
LegacyWorkspace with_rows(uint64_t channels, std::vector<LegacyRow> rows, double scale = 0, int64_t offset = 0) {
  LegacyWorkspace w;
  w.channel_count = channels;
  w.rows = std::move(rows);
  w.view_scale = scale;
  w.view_offset = offset;
  return w;
}

// Takes the channel first, though the record starts with the name. An empty name counts as a
// default name and adds no label.
LegacyRow row(int64_t ch, std::string name = "", bool visible = true, uint8_t kind = 0) {
  return {std::move(name), ch, visible, kind};
}

TEST(LegacyViewState, Cases) {
  struct Case {
    const char* what;
    LegacyWorkspace w;
    std::optional<std::string> expected;
  };
  std::vector<LegacyRow> defaults;
  for (int c = 0; c < 9; ++c) defaults.push_back(row(c, "Channel " + std::to_string(c + 1)));
  const double inf = std::numeric_limits<double>::infinity();
  // Labels sort as text, so "10" comes before "2", while hidden rows and row order keep the order
  // of the rows. A channel listed twice stays twice in rowOrder.
  const std::vector<Case> cases = {
      {"all default", with_rows(9, defaults), std::nullopt},
      {"letter names on 18 channels", with_rows(18, {row(0, "Channel A1"), row(11, "Channel B3")}, 0),
       R"({"rowOrder":["c0","c11"],"v":1})"},
      {"letter name on 9 channels", with_rows(9, {row(0, "Channel A1")}), R"({"channelLabels":{"0":"Channel A1"},"v":1})"},
      {"natural order", with_rows(3, {row(0), row(1), row(2)}), std::nullopt},
      {"shorter than natural", with_rows(4, {row(0), row(1), row(2)}), R"({"rowOrder":["c0","c1","c2"],"v":1})"},
      {"single row", with_rows(4, {row(3)}), std::nullopt},
      {"rows that show no channel", with_rows(9, {row(1, "bus", false, 1), row(12, "x", false), row(-1, "y", false)}),
       std::nullopt},
      {"viewport", with_rows(9, {}, 0.5, -1000), R"({"v":1,"viewport":{"first":2000.0,"spp":2.0}})"},
      {"viewport at 0", with_rows(9, {}, 0.5, 1000), R"({"v":1,"viewport":{"first":0.0,"spp":2.0}})"},
      {"scale 0", with_rows(9, {}, 0), std::nullopt},
      {"negative scale", with_rows(9, {}, -1), std::nullopt},
      {"infinite scale", with_rows(9, {}, inf), std::nullopt},
      {"NaN scale", with_rows(9, {}, std::nan("")), std::nullopt},
      {"labels in key order", with_rows(18, {row(2, "two"), row(10, "ten", false)}),
       R"({"channelLabels":{"10":"ten","2":"two"},"hiddenRows":["c10"],"rowOrder":["c2","c10"],"v":1})"},
      {"later label wins", with_rows(2, {row(0, "a"), row(0, "b\"")}),
       R"({"channelLabels":{"0":"b\""},"rowOrder":["c0","c0"],"v":1})"},
  };
  // The case's name is printed on a mismatch, since all cases share this line.
  for (const Case& c : cases) EXPECT_EQ(view_state(c.w), c.expected) << c.what;
}

}  // namespace
}  // namespace quarvel::legacy
