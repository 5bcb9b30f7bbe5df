// The content blocks of the previous major version's layout: trigger
// settings, annotations, scripts and the device strings.
#pragma once

#include <vector>

#include "project/legacy/legacy_reader.h"
#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

struct Annotations {
  std::vector<LegacyMarker> markers;
  std::vector<LegacyMeasure> measures;
};

struct Scripts {
  std::vector<LegacyScriptInstance> decoders;
  std::vector<std::string> builders;
  std::optional<LegacyScriptInstance> pattern;
};

// At most this many device strings come before the device end marker.
inline constexpr size_t kMaxDeviceStrings = 8;
inline constexpr uint64_t kDeviceEndMarker = 0x44657610;

LResult<LegacyTriggerSettings> read_trigger_settings(LegacyReader& r);
LResult<Annotations> read_annotations(LegacyReader& r);
LResult<std::vector<LegacyScriptSetting>> read_script_settings(LegacyReader& r);
LResult<std::vector<LegacyScriptInstance>> read_script_instances(LegacyReader& r);
LResult<Scripts> read_scripts(LegacyReader& r);
LResult<std::vector<std::vector<uint8_t>>> read_device_strings(LegacyReader& r);

// The part of a path after its last slash or backslash.
std::string base_name(std::string_view path);

}  // namespace quarvel::legacy
