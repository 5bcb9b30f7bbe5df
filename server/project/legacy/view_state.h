// The page's view state (row labels, order, hidden rows, viewport) built
// from an older file's display rows and waveform view.
#pragma once

#include <optional>
#include <string>

#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

// The UI-state text, or none when it would say nothing.
std::optional<std::string> view_state(const LegacyWorkspace& w);

}  // namespace quarvel::legacy
