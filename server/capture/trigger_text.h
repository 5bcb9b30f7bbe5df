// The trigger part of the capture description, as the workspace log writes
// it from the page's trigger request.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/trigger.h"

namespace quarvel {

using ChannelNamer = std::function<std::string(uint32_t)>;
std::string describe_trigger_def(const TriggerDefDesc& desc, const ChannelNamer& name);
std::string describe_trigger(const TriggerRequest& req, const ChannelNamer& name);

// A real as the capture description writes it: shortest round trip, always
// with a fraction part, exponent form below 1e-4 and from 1e16 on.
std::string debug_real(double v);

}  // namespace quarvel
