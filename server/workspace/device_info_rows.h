// Device-information rows made from memory-bank states.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/server_msg_device.h"

namespace quarvel {

// One row per bank flag: "Memory bank {before + i + 1}", "OK" or "FAULT".
// Only the lowest bit of a flag counts, for the text and the judgement alike.
std::vector<DeviceInfoRow> memory_bank_status_rows(std::span<const uint8_t> flags, uint32_t before);

// Appends the rows of memory_bank_status_rows to `rows`.
void extend_info_rows(std::vector<DeviceInfoRow>& rows, std::span<const uint8_t> flags, uint32_t before);

}  // namespace quarvel
