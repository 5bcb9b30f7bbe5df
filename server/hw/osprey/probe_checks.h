// The Osprey's checks against the probes its configuration link reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/trigger/trigger_setup.h"

namespace quarvel::hw::osprey {

// The link's codes for the probe of a group of 9 channels.
inline constexpr uint8_t kProbeQ710 = 0;
inline constexpr uint8_t kProbeQ711 = 1;
inline constexpr uint8_t kProbeQ712 = 2;
inline constexpr uint8_t kProbeUnknown = 3;
inline constexpr uint8_t kNoProbe = 255;

// Per group: the probe code, and 1 when a probe is present.
struct ProbeStatus {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> present;
  bool operator==(const ProbeStatus&) const = default;
};

bool group_has_probe(const std::vector<uint8_t>& present, uint32_t channel);
// The channels a trigger definition waits on whose probe is not connected.
std::vector<uint32_t> probe_less_trigger_channels(const TriggerDef& def, const std::vector<uint8_t>& present);
// The channels the whole trigger setup cannot fire on (A, B and their combination).
std::vector<uint32_t> unfireable_trigger_channels(const TriggerSetup& setup, const std::vector<uint8_t>& present);
std::string trigger_probe_refusal(const std::vector<uint32_t>& channels);
// The first probe refusal of the groups, if any.
std::optional<std::string> probe_refusal(const ProbeStatus& status, const std::vector<std::string>& probes,
                                         const std::vector<std::string>& pulls);
std::vector<std::string> no_pull_channel_labels(const std::vector<std::string>& pulls, uint32_t slot);
// "CH " with the group letter and the number within the group: CH A1, CH B1.
std::string channel_name(uint32_t channel);

}  // namespace quarvel::hw::osprey
