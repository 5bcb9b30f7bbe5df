// An older workspace file read whole into one record: the header, then the
// body of its layout (format 4, or the older series' device block).
#pragma once

#include "project/legacy/legacy_reader.h"
#include "project/legacy/legacy_records.h"
#include "project/legacy/transitions.h"

namespace quarvel::legacy {

inline constexpr std::string_view kMagic = "ZURIZUZ5";
inline constexpr const char* kNotWorkspaceText = "This is not a Quarvel workspace file.";
inline constexpr const char* kTooOldText =
    "This workspace was written by a version of Quarvel too old for this one to open; Quarvel 5 cannot open it "
    "either.";

LStatus probe_size_width(LegacyReader& r);
LResult<LegacyWorkspace> read_workspace(LegacyReader& r, const ReadOptions& o);

}  // namespace quarvel::legacy
