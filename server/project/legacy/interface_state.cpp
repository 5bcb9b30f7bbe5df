/*
 * Walks the interface-state block from front to back, keeping the display rows and the view's
 * offset and scale. The fields have no directory of positions: each starts where the previous one
 * ended, so values that are not kept must still be read or skipped at their exact size. The skip
 * and read helpers therefore have to run in the order read_interface_state calls them, all on the
 * same reader. Version bytes select between layouts or reject unknown ones, and errors are passed
 * up to the caller.
 */
#include "project/legacy/interface_state.h"

namespace quarvel::legacy {
namespace {

// Version 1 ends with three bytes more than version 0, hence 5 against 2.
LStatus skip_menu_state(LegacyReader& r) {
  LEGACY_TRY(v, r.version_byte({0, 1}, "menu state"));
  LEGACY_CHECK(r.skip(6));
  LEGACY_CHECK(r.u32());
  return r.skip(v == 0 ? 2 : 5);
}

LStatus read_waveform_view(LegacyReader& r, InterfaceState& s) {
  LEGACY_CHECK(r.version_byte({1}, "waveform view"));
  LEGACY_TRY(offset, r.i64());
  // This value lies between the offset and the scale and is read only to reach the scale.
  LEGACY_CHECK(r.u64());
  LEGACY_TRY(scale, r.f64());
  s.view_offset = offset;
  s.view_scale = scale;
  return r.skip(6);
}

LStatus skip_docked_views(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({3}, "docked views"));
  LEGACY_CHECK(r.skip(2));
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.byte());
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.flag());
  LEGACY_TRY(n, r.count32());
  // Each highlight has its own version byte ahead of its 25 bytes, so the records are checked one
  // by one instead of being skipped as a block.
  for (uint32_t i = 0; i < n; ++i) {
    LEGACY_CHECK(r.version_byte({0}, "packet highlight"));
    LEGACY_CHECK(r.skip(25));
  }
  return {};
}

LStatus skip_data_view(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({0}, "data view"));
  LEGACY_CHECK(r.utf16_text());
  return {};
}

LStatus skip_packet_view(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({2}, "packet view"));
  LEGACY_CHECK(r.utf16_text());
  LEGACY_CHECK(r.u64());
  LEGACY_CHECK(r.u64());
  LEGACY_TRY(n, r.count32());
  // Widening before the multiplication keeps a large count from wrapping: 0x20000000 entries of 8
  // bytes would come to 0 in 32 bits.
  return r.skip(uint64_t{n} * 8);
}

LStatus skip_hex_view(LegacyReader& r) {
  LEGACY_CHECK(r.version_byte({1}, "hex view"));
  LEGACY_CHECK(r.skip(2));
  LEGACY_CHECK(r.utf16_text());
  LEGACY_CHECK(r.utf16_text());
  LEGACY_CHECK(r.byte());
  return {};
}

}  // namespace

LResult<std::vector<LegacyRow>> read_display_rows(LegacyReader& r) {
  std::vector<LegacyRow> rows;
  LEGACY_TRY(n, r.count32());
  for (uint32_t i = 0; i < n; ++i) {
    LegacyRow row;
    LEGACY_TRY(v, r.version_byte({0, 1, 2, 3}, "display row"));
    // Version 0 stores only channel and kind, so the name and visibility keep the defaults of
    // LegacyRow.
    if (v == 0) {
      LEGACY_TRY(ch, r.u32());
      LEGACY_TRY(kind, r.byte());
      row.channel = static_cast<int32_t>(ch);
      row.kind = kind;
    } else {
      if (v == 1) {
        LEGACY_TRY(ch, r.byte());
        // The signed cast keeps negative channels: byte 0xFF becomes -1, not 255.
        row.channel = static_cast<int8_t>(ch);
      } else {
        LEGACY_TRY(ch, r.sized());
        row.channel = static_cast<int64_t>(ch);
      }
      LEGACY_TRY(kind, r.byte());
      LEGACY_TRY(name, r.utf16_text());
      LEGACY_TRY(visible, r.flag());
      LEGACY_CHECK(r.byte());
      row.kind = kind;
      row.name = std::move(name);
      row.visible = visible;
      // Version 3 adds two 64-bit values, 16 bytes, which must be consumed before the next row.
      if (v == 3) {
        LEGACY_CHECK(r.u64());
        LEGACY_CHECK(r.u64());
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Expects the reader at the start of the block and leaves it just after the last text. The flag
// format3 must match the file's layout, since it adds two 32-bit values, one before the rows and
// one after them.
LResult<InterfaceState> read_interface_state(LegacyReader& r, bool format3) {
  InterfaceState s;
  LEGACY_CHECK(r.version_word({1}, "interface state"));
  LEGACY_CHECK(r.expect_marker(0x55490001, "interface state"));
  if (format3) LEGACY_CHECK(r.u32());
  LEGACY_TRY(shown, read_display_rows(r));
  LEGACY_TRY(hidden, read_display_rows(r));
  s.rows = std::move(shown);
  // Rows of the second list follow those of the first and become invisible, whatever flag was
  // stored with them.
  for (LegacyRow& row : hidden) {
    row.visible = false;
    s.rows.push_back(std::move(row));
  }
  if (format3) LEGACY_CHECK(r.u32());
  LEGACY_CHECK(r.version_byte({0}, "status bar"));
  for (int i = 0; i < 3; ++i) LEGACY_CHECK(r.utf16_text());
  LEGACY_CHECK(skip_menu_state(r));
  LEGACY_CHECK(read_waveform_view(r, s));
  LEGACY_CHECK(skip_docked_views(r));
  LEGACY_TRY(n, r.count32());
  // Nine bytes per entry, with the same widening of the count as in skip_packet_view.
  LEGACY_CHECK(r.skip(uint64_t{n} * 9));
  LEGACY_CHECK(r.flag());
  // A second marker in mid-block: if a size above were wrong, the mismatch would normally show
  // here instead of as odd values further on.
  LEGACY_CHECK(r.expect_marker(0x55490010, "interface state"));
  LEGACY_CHECK(r.version_word({0}, "views state"));
  LEGACY_CHECK(skip_data_view(r));
  LEGACY_CHECK(skip_packet_view(r));
  LEGACY_CHECK(skip_hex_view(r));
  LEGACY_CHECK(r.utf16_text());
  return s;
}

}  // namespace quarvel::legacy
