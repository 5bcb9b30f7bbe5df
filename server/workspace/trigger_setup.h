// The internal trigger made from the page's trigger request, and the
// trigger part of the capture description.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hw/trigger_setup.h"
#include "model/trigger.h"

namespace quarvel {

uint8_t step_cell_code(const std::string& text);
TriggerDef trigger_def_from_desc(const TriggerDefDesc& desc);
TriggerSetup trigger_def_from_request(const TriggerRequest& req);
// Removes every time constraint; true when there was one.
bool trim_state_mode(TriggerSetup& setup);

using ChannelNamer = std::function<std::string(uint32_t)>;
std::string describe_trigger_def(const TriggerDefDesc& desc, const ChannelNamer& name);
std::string describe_trigger(const TriggerRequest& req, const ChannelNamer& name);
bool desc_is_none(const TriggerDefDesc& d);

// A real as the capture description writes it: shortest round trip, always
// with a fraction part, exponent form below 1e-4 and from 1e16 on.
std::string debug_real(double v);

}  // namespace quarvel
