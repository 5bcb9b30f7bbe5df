/*
 * Checks the rows made from bank flags, both returned on their own and appended to a list. Each
 * case runs through both functions and is compared in the reduced form that plain gives.
 */
#include "workspace/device_info_rows.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

struct Row {
  std::string label;
  std::string value;
  bool healthy;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable rows when a comparison
// fails.
void PrintTo(const Row& r, std::ostream* os) { *os << r.label << " / " << r.value << " / " << r.healthy; }

// Checks the parts that Row can't carry: healthy must be set and dim false. EXPECT doesn't return,
// so value_or covers a missing verdict.
std::vector<Row> plain(const std::vector<DeviceInfoRow>& rows) {
  std::vector<Row> out;
  for (const auto& r : rows) {
    EXPECT_TRUE(r.healthy.has_value()) << r.label;
    EXPECT_FALSE(r.dim) << r.label;
    out.push_back({r.label, r.value, r.healthy.value_or(false)});
  }
  return out;
}

TEST(DeviceInfoRows, MemoryBankStatusRows) {
  struct Case {
    std::vector<uint8_t> flags;
    uint32_t before;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {{}, 0, {}},
      {{0}, 0, {{"Memory bank 1", "FAULT", false}}},
      {{1}, 0, {{"Memory bank 1", "OK", true}}},
      // Numbering continues after `before`; only the lowest bit is read.
      {{1, 0, 3, 2}, 4,
       {{"Memory bank 5", "OK", true},
        {"Memory bank 6", "FAULT", false},
        {"Memory bank 7", "OK", true},
        {"Memory bank 8", "FAULT", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain(memory_bank_status_rows(c.flags, c.before)), c.rows) << c.before;

    // This row has no verdict, so it is checked by label and kept out of plain, which requires
    // one.
    std::vector<DeviceInfoRow> rows{{"Device model", "Egret", std::nullopt, false}};
    extend_info_rows(rows, c.flags, c.before);
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    EXPECT_EQ(rows[0].label, "Device model");
    EXPECT_EQ(plain({rows.begin() + 1, rows.end()}), c.rows) << c.before;
  }
}

}  // namespace
}  // namespace quarvel
