// What the wire forms of the shared records add to their descriptions: the
// names the reader's texts use, and where a member differs from the default
// rules (record_wire.h). Records only written, and described enumerations,
// need nothing here. Every file that reads or writes these records sees
// this header (record_readers.h, server_msg_writer.h).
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
  static constexpr std::string_view name = "CaptureRequest";
  static constexpr bool all_defaulted = true;
};

template <>
struct Wire<ChannelDesc> {
  static constexpr std::string_view name = "ChannelDesc";
};

template <>
struct Wire<ClientDiag> {
  using T = ClientDiag;
  static constexpr std::string_view name = "ClientDiag";
  static constexpr auto notes = std::tuple{defaulted(&T::user_agent), defaulted(&T::log)};
};

template <>
struct Wire<ExportOptions> {
  using T = ExportOptions;
  static constexpr std::string_view name = "ExportOptions";
  static constexpr auto notes =
      std::tuple{defaulted(&T::channels), defaulted(&T::instances), defaulted(&T::decimal_comma),
                 default_none(&T::from_marker), default_none(&T::to_marker)};
};

template <>
struct Wire<GuiValue> {
  using T = GuiValue;
  static constexpr std::string_view name = "GuiValue";
  static constexpr auto notes = std::tuple{default_none(&T::engineering_value)};
};

template <>
struct Wire<IndustrialDesc> {
  static constexpr std::string_view name = "IndustrialDesc";
};

template <>
struct Wire<RowFilter> {
  static constexpr std::string_view name = "RowFilter";
  static constexpr bool all_defaulted = true;
};

template <>
struct Wire<ScriptCaps> {
  static constexpr std::string_view name = "ScriptCaps";
};

template <>
struct Wire<TrigStepDesc> {
  static constexpr std::string_view name = "TrigStepDesc";
};

template <>
struct Wire<TriggerDefDesc> {
  static constexpr std::string_view name = "TriggerDefDesc";
  static constexpr std::array<std::string_view, 6> tags = {"none", "edge", "logic", "pulse", "steps", "ext"};
};

template <>
struct Wire<TriggerRequest> {
  using T = TriggerRequest;
  static constexpr std::string_view name = "TriggerRequest";
  static constexpr auto notes = std::tuple{read_with(&T::position, &read_trigger_position), defaulted(&T::mode)};
};

}  // namespace quarvel::wire
