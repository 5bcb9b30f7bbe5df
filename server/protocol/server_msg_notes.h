// What the messages' wire forms add to their descriptions (record_wire.h):
// the members written otherwise than the default rules say. Every file that
// writes or describes messages sees this header.
#pragma once

#include "protocol/record_wire.h"
#include "protocol/server_msg_capture.h"
#include "protocol/server_msg_device.h"
#include "protocol/server_msg_script.h"

namespace quarvel::wire {

QV_WIRE_NOTES(server_msg::State, omit_if_absent(&T::detail));
QV_WIRE_NOTES(server_msg::Capabilities, inline_record(&T::caps));
QV_WIRE_NOTES(server_msg::ScriptGui, empty_as_null(&T::error));

}  // namespace quarvel::wire
