// The work behind one accepted capture start: device checks, opening,
// driver start and the commit into the workspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hw/capture_drivers.h"
#include "model/capture_request.h"
#include "workspace/workspace.h"

namespace quarvel {

// 0 started (the status loop speaks from now on), 1 nothing started and the
// state is to be announced again, 2 the device could not be opened.
uint8_t run_capture(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                    const CaptureRequest& request);

// The blocking job: runs the worker, which ends the start whatever happens
// in it.
void capture_job(WorkspaceRef ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                 CaptureRequest request);

namespace capture_checks {

// The channels a trigger definition waits on whose probe is not connected.
std::vector<uint32_t> probe_less_trigger_channels(const TriggerDef& def, const std::vector<uint8_t>& present);
// The channels the whole trigger setup cannot fire on (A, B and their combination).
std::vector<uint32_t> unfireable_trigger_channels(const TriggerSetup& setup, const std::vector<uint8_t>& present);
std::string trigger_probe_refusal(const std::vector<uint32_t>& channels);
// The first probe refusal of the groups, if any.
std::optional<std::string> probe_refusal(const hw::OspreyProbeStatus& status, const std::vector<std::string>& probes,
                                         const std::vector<std::string>& pulls);
std::vector<std::string> no_pull_channel_labels(const std::vector<std::string>& pulls, uint32_t slot);
// The pattern buffer: one byte per sample, bit c the level of generator channel c.
std::vector<uint8_t> pattern_buffer(const std::vector<TrsStoreRef>& channels, uint64_t length);
int64_t stores_max_end(const std::vector<TrsStoreRef>& stores, int64_t start);

}  // namespace capture_checks

}  // namespace quarvel
