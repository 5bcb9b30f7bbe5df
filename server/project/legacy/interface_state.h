// The interface-state block both layouts end with: the display rows and the
// waveform view are kept, the rest is passed over.
#pragma once

#include <vector>

#include "project/legacy/legacy_reader.h"
#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

struct InterfaceState {
  std::vector<LegacyRow> rows;
  int64_t view_offset = 0;
  double view_scale = 0;
};

LResult<std::vector<LegacyRow>> read_display_rows(LegacyReader& r);
LResult<InterfaceState> read_interface_state(LegacyReader& r, bool format3);

}  // namespace quarvel::legacy
