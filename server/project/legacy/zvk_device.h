// The whole body of a file of the older device series: its device block.
#pragma once

#include "project/legacy/legacy_reader.h"
#include "project/legacy/legacy_records.h"
#include "project/legacy/transitions.h"

namespace quarvel::legacy {

inline constexpr const char* kPellorinText =
    "This workspace was captured on a Pellorin, which no Quarvel since version 4 opens.";
inline constexpr const char* kOldCurlewText =
    "This workspace was captured on an Curlew, a device this version does not drive. Quarvel 5 still opens it.";
inline constexpr const char* kNoDeviceText = "This workspace names no device this version can open.";

LResult<LegacyWorkspace> read_zvk_device(LegacyReader& r, const ReadOptions& o);

}  // namespace quarvel::legacy
