/*
 * Turns memory-bank flag bytes into labelled status rows, one per flag in order, and can append
 * them to a list that already holds other rows.
 */
#include "workspace/device_info_rows.h"

#include <fmt/format.h>

namespace quarvel {

std::vector<DeviceInfoRow> memory_bank_status_rows(std::span<const uint8_t> flags, uint32_t before) {
  std::vector<DeviceInfoRow> out;
  out.reserve(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    const bool ok = (flags[i] & 1) != 0;
    // Summed in 64 bits, so a `before` near the uint32_t maximum doesn't wrap.
    out.push_back({fmt::format("Memory bank {}", uint64_t{before} + i + 1), ok ? "OK" : "FAULT", ok, false});
  }
  return out;
}

void extend_info_rows(std::vector<DeviceInfoRow>& rows, std::span<const uint8_t> flags, uint32_t before) {
  auto more = memory_bank_status_rows(flags, before);
  rows.reserve(rows.size() + more.size());
  rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace quarvel
