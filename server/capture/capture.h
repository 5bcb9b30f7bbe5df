// The capture life cycle of a workspace: starting a capture on its device
// (the capture job, the status loop that follows it, the demo builders).
#pragma once

#include <cstdint>
#include <optional>

#include "model/capture_request.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::capture {

// Returns at once: a refusal is told to the clients, else the capture job
// runs on the blocking pool.
void start(Workspace& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
           const CaptureRequest& request);

}  // namespace quarvel::capture
