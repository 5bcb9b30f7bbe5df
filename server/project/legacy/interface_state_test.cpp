/*
 * Writes interface-state blocks with the fixture writer and reads them back. Between them the
 * tests check the kept values, the exact number of bytes consumed, the size differences between
 * versions and the errors for damaged input.
 */
#include "project/legacy/interface_state.h"

#include <gtest/gtest.h>

#include "project/legacy/legacy_writer.h"

namespace quarvel::legacy {
namespace {

using fixture::Bytes;
using fixture::Source;

TEST(LegacyInterfaceState, RowsAndView) {
  fixture::Ui ui;
  // One row for each row version, given as version, channel, kind, name, visible. Version 0 cannot
  // store the last two, so "ignored" and false must not come back.
  ui.rows = {{0, 5, 0, "ignored", false}, {1, -1, 0, "neg", true}, {2, 3, 1, "bus", false}, {3, 2, 0, "three", true}};
  // Stored as visible, yet expected invisible because it is in the hidden list.
  ui.hidden = {{2, 4, 0, "hid", true}};
  ui.view_offset = -1000;
  ui.view_scale = 0.5;
  for (bool format3 : {false, true}) {
    for (uint8_t menu : {0, 1}) {
      ui.menu_version = menu;
      Bytes b;
      fixture::interface_state(b, ui, format3);
      // A sentinel after the block: reading it back below proves that the reader stopped exactly
      // at the end, for both layouts and both menu versions.
      b.u8(0x77);
      Source s(b);
      auto r = read_interface_state(s.reader, format3);
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->rows, (std::vector<LegacyRow>{{"", 5, true, 0},
                                                 {"neg", -1, true, 0},
                                                 {"bus", 3, false, 1},
                                                 {"three", 2, true, 0},
                                                 {"hid", 4, false, 0}}));
      EXPECT_EQ(r->view_offset, -1000);
      EXPECT_EQ(r->view_scale, 0.5);
      EXPECT_EQ(*s.reader.byte(), 0x77);
    }
  }
}

TEST(LegacyInterfaceState, Sizes) {
  fixture::Ui ui;
  auto size = [&](bool f3) {
    Bytes b;
    fixture::interface_state(b, ui, f3);
    return b.size();
  };
  // Two extra 32-bit values in format 3.
  EXPECT_EQ(size(true), size(false) + 8);
  ui.menu_version = 0;
  const size_t v0 = size(false);
  ui.menu_version = 1;
  // The menu state's tail grows from 2 to 5 bytes.
  EXPECT_EQ(size(false), v0 + 3);
  ui.rows = {{2, 1, 0, "a", true}};
  const size_t r2 = size(false);
  ui.rows = {{3, 1, 0, "a", true}};
  // Version 3 adds two 64-bit values to a row.
  EXPECT_EQ(size(false), r2 + 16);
}

TEST(LegacyInterfaceState, Failures) {
  fixture::Ui ui;
  Bytes good;
  fixture::interface_state(good, ui, false);
  {
    std::vector<uint8_t> b = good.data();
    // The version word is stored with its high byte first, so its low byte is at offset 3.
    b[3] = 2;
    Source s(b);
    EXPECT_EQ(read_interface_state(s.reader, false).error().text, "interface state: unsupported version 2");
  }
  {
    // The menu state's version byte follows the two empty row lists and the
    // status bar.
    const size_t menu = 4 + 8 + 4 + 4 + 1 + 3 * (4 + 2);
    std::vector<uint8_t> b = good.data();
    // The offset is 39: 21 bytes through the status bar's version byte, then three texts of 6
    // bytes each.
    b[menu] = 2;
    Source s(b);
    EXPECT_EQ(read_interface_state(s.reader, false).error().text, "menu state: unsupported version 2");
  }
  {
    Bytes rows;
    // A count of one row, then a version byte one above the highest accepted.
    rows.u32(1).u8(4);
    Source s(rows);
    EXPECT_EQ(read_display_rows(s.reader).error().text, "display row: unsupported version 4");
  }
  {
    std::vector<uint8_t> b = good.data();
    // Cutting a single byte damages only the final text, so everything before it must still be
    // read.
    b.resize(b.size() - 1);
    Source s(b);
    EXPECT_EQ(read_interface_state(s.reader, false).error().kind, LegacyErrorKind::end_of_file);
  }
}

}  // namespace
}  // namespace quarvel::legacy
