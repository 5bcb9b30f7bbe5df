// Markers and measures. Each marks the workspace dirty first, even when
// its target does not exist, edits the annotations under their lock, and
// then (with the lock released) starts the computations it made due; none
// announces (the caller sends the annotations).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "workspace/workspace.h"

namespace quarvel {

uint32_t add_marker(Workspace& ws, int64_t sample);
void move_marker(Workspace& ws, uint32_t marker_id, int64_t sample);
void remove_marker(Workspace& ws, uint32_t marker_id);
uint32_t add_measure(Workspace& ws, NewMeasure m);
// `channel`: none keeps the measure's channel and generator flag.
void move_measure(Workspace& ws, uint32_t measure_id, int64_t sample_a, int64_t sample_b,
                  std::optional<std::pair<uint16_t, bool>> channel);
void set_measure_kinds(Workspace& ws, uint32_t measure_id, std::span<const std::string> kinds,
                       std::optional<uint8_t> time_precision, std::optional<uint8_t> freq_precision);
void remove_measure(Workspace& ws, uint32_t measure_id);
void clear_measures(Workspace& ws);
void clear_annotations(Workspace& ws);

}  // namespace quarvel
