// The capture settings an older file records: the older series' section
// read from the file, or one per-model configuration blob.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "project/legacy/blob_cursor.h"
#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

LResult<LegacyCaptureConfig> read_zvk_config(LegacyReader& r);

LResult<LegacyCaptureConfig> curlew_config(std::span<const uint8_t> blob);
LResult<LegacyCaptureConfig> plover_config(std::span<const uint8_t> blob);
LResult<LegacyCaptureConfig> heron_config(std::span<const uint8_t> blob);
LResult<LegacyCaptureConfig> egret_config(std::span<const uint8_t> blob);
LResult<LegacyCaptureConfig> osprey_config(std::span<const uint8_t> blob, uint64_t channel_count);

// The configuration of a record, or none when it has none or it cannot be read.
std::optional<LegacyCaptureConfig> capture_config(const LegacyWorkspace& w);

std::string sequence_name(int64_t code);

}  // namespace quarvel::legacy
