// A finished transitions store made from a list of (sample, level) edges,
// as builders, pattern runs and tests hand them over.
#pragma once

#include <cstdint>
#include <vector>

#include "script/builder_run.h"
#include "trs/trs_store.h"

namespace quarvel {

// Normalised like every outside list (sorted, repeats dropped); a negative
// end becomes 0.
TrsStoreRef store_from_transitions(std::vector<script::Edge> edges, int64_t end_sample);

}  // namespace quarvel
