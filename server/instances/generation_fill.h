// Filling one generator row at once: all low, all high, or a sample-for-sample
// copy of the capture channel with the same number, over the row's extent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "trs/trs_store.h"
#include "workspace/workspace.h"

namespace quarvel {

// The capture's transitions before `end`, holding its last level to `end`.
TrsStoreRef copy_prefix(const TrsStore& source, int64_t end);

// The error text is the client's: "channel {} does not exist", no extent yet,
// no acquisition to copy, or an unknown source.
Result<void, std::string> fill_generation_channel(Workspace& ws, uint16_t channel, std::string_view source);

}  // namespace quarvel
