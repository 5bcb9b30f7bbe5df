/*
 * Turns the link's latest status into probe codes and presence flags, or nullopt while there is
 * none.
 */
#include "hw/osprey/device.h"

namespace quarvel::hw::osprey {

ProbeStatus probe_status_of(const OspreyStatus& status) {
  ProbeStatus out;
  out.codes = core_link_codes(status.cores);
  // Cores are walked last to first: two cores give 1A, 1B, 0A, 0B.
  for (auto it = status.cores.rbegin(); it != status.cores.rend(); ++it) {
    out.present.push_back(it->probe_a.present ? 1 : 0);
    out.present.push_back(it->probe_b.present ? 1 : 0);
  }
  return out;
}

std::optional<ProbeStatus> OspreyDevice::probe_status() const {
  auto status = link_->latest_status();
  if (!status) return std::nullopt;
  return probe_status_of(*status);
}

}  // namespace quarvel::hw::osprey
