// The two encodings of an older file's trigger programs, and the conversion
// of a program or a settings block into the current trigger definition.
#pragma once

#include <cstdint>
#include <span>

#include "model/trigger.h"
#include "project/legacy/blob_cursor.h"
#include "project/legacy/legacy_records.h"

namespace quarvel::legacy {

LResult<LegacyStep> read_trigger_step(BlobCursor& c);
LResult<LegacyTriggerProgram> read_trigger_program(std::span<const uint8_t> blob);
LResult<LegacyTriggerProgram> read_zvk_trigger_program(std::span<const uint8_t> bytes);

std::vector<TrigStepDesc> convert_steps(std::span<const LegacyStep> steps, uint64_t channel_count);
TriggerDefDesc convert_trigger_program(const LegacyTriggerProgram& p, uint64_t channel_count, bool ext_50ohm);
TriggerDefDesc convert_trigger_settings(const LegacyTriggerSettings& s, uint64_t channel_count, bool ext_50ohm);

}  // namespace quarvel::legacy
