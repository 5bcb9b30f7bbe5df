// The work behind one accepted capture start: device checks, opening,
// driver start (through the device's driver) and the commit into the workspace.
#pragma once

#include <cstdint>
#include <optional>

#include "model/capture_request.h"
#include "workspace/workspace.h"

namespace quarvel {

// 0 started (the status loop speaks from now on), 1 nothing started and the
// state is to be announced again, 2 the device could not be opened.
uint8_t run_capture(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                    const CaptureRequest& request);

// The blocking job: runs the worker and lowers the starting flag whatever
// happens in it.
void capture_job(WorkspaceRef ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                 CaptureRequest request);

}  // namespace quarvel
