// What an older file's record becomes in a current workspace, as plain
// values: the opened-file summary, the capture settings, the markers and
// measures with their new ids, and the library script of an instance.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/capture_request.h"
#include "model/file_origin.h"
#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

struct OpenedSummary {
  FileOrigin origin;  // `channels` left empty: the caller names them
  uint64_t channel_count = 0;
  uint64_t sample_rate = 0;
  int64_t samples = 0;
};

std::string device_name(const LegacyWorkspace& w);
uint64_t default_sample_rate(std::string_view device_key);
uint64_t sample_rate(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c);
int64_t sample_count(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c);
OpenedSummary summarize(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c);

CaptureRequest capture_request(const LegacyWorkspace& w, const std::optional<LegacyCaptureConfig>& c);

// Marker ids: the trigger marker is -1, user markers 1, 2, 3...
inline constexpr int64_t kTriggerId = -1;
struct ConvertedMarker {
  uint32_t id = 0;
  uint64_t sample = 0;
  bool operator==(const ConvertedMarker&) const = default;
};
struct ConvertedMeasure {
  uint32_t id = 0;  // by place in the file's list, dropped ones counted
  std::vector<std::string> kinds;
  uint16_t channel = 0;
  int64_t marker_a = 0;
  int64_t marker_b = 0;
  uint8_t precision = 3;
  bool operator==(const ConvertedMeasure&) const = default;
};
struct ConvertedAnnotations {
  std::vector<ConvertedMarker> markers;
  std::vector<ConvertedMeasure> measures;
  std::optional<uint64_t> trigger_sample;
  size_t dropped_measures = 0;
};
ConvertedAnnotations convert_annotations(const LegacyWorkspace& w);

// One script of the library: its file and its name.
struct LibraryScript {
  std::string file_name;
  std::string name;
};
// The library file an instance names: by its title (names compared without
// ASCII case, first match) or, without a title, its own file name. Nothing
// here touches the file system.
std::optional<std::string> find_library_script(const std::optional<std::vector<LibraryScript>>& index,
                                               const LegacyScriptInstance& instance);

}  // namespace quarvel::legacy
