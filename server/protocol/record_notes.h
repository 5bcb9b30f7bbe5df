// What the wire forms of the shared records add to their descriptions: where
// a member differs from the default rules (record_wire.h). A record read and
// written by those rules alone needs nothing here. Every file that reads or
// writes these records sees this header (record_readers.h,
// server_msg_writer.h).
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "json/error.h"
#include "json/value.h"
#include "model/capture_request.h"
#include "model/channel_desc.h"
#include "model/client_diag.h"
#include "model/export_options.h"
#include "model/gui_value.h"
#include "model/industrial_desc.h"
#include "model/row_filter.h"
#include "model/script_caps.h"
#include "model/trigger.h"
#include "protocol/record_wire.h"

namespace quarvel::wire {

// The trigger point: a finite f32 (record_readers.cpp).
bool read_trigger_position(json::Value&& v, float& out, json::Error& e);

template <>
struct Wire<CaptureRequest> {
  static constexpr bool all_defaulted = true;
};

QV_WIRE_NOTES(ClientDiag, defaulted(&T::user_agent), defaulted(&T::log));

QV_WIRE_NOTES(ExportOptions, defaulted(&T::channels), defaulted(&T::instances), defaulted(&T::decimal_comma),
              default_none(&T::from_marker), default_none(&T::to_marker));

QV_WIRE_NOTES(GuiValue, default_none(&T::engineering_value));

template <>
struct Wire<RowFilter> {
  static constexpr bool all_defaulted = true;
};

template <>
struct Wire<TriggerDefDesc> {
  static constexpr std::array<std::string_view, 6> tags = {"none", "edge", "logic", "pulse", "steps", "ext"};
};

QV_WIRE_NOTES(TriggerRequest, read_with(&T::position, &read_trigger_position), defaulted(&T::mode));

}  // namespace quarvel::wire
