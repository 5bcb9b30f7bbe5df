// The work behind one accepted capture start: device checks, opening,
// driver start (through the device's driver) and the commit into the workspace.
#pragma once

#include <cstdint>
#include <optional>

#include "model/capture_request.h"
#include "workspace/workspace.h"

namespace quarvel {

enum class CaptureStartResult : uint8_t {
  started,      // the status loop speaks from now on
  not_started,  // nothing started: the state is to be announced again
  open_failed,  // the device could not be opened; the error state is out
};

CaptureStartResult run_capture(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                    const CaptureRequest& request);

// The blocking job: runs the worker, which ends the start whatever happens
// in it.
void capture_job(WorkspaceRef ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                 CaptureRequest request);

}  // namespace quarvel
