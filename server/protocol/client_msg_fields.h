// How the request kinds are read beyond their descriptions (internal to the
// request reader and its tests): the members read otherwise than the default
// rules say (record_wire.h), and each kind's field table, built once from its
// description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "protocol/client_msg.h"
#include "protocol/record_readers.h"
#include "protocol/record_wire.h"

namespace quarvel::wire {

QV_WIRE_NOTES(protocol::request::OpenWorkspace, default_none(&T::device), default_none(&T::attach));
QV_WIRE_NOTES(protocol::request::SaveWorkspace, default_none(&T::ui_state));
QV_WIRE_NOTES(protocol::request::SetUiState, defaulted(&T::mark_dirty));
QV_WIRE_NOTES(protocol::request::UpdateFirmware, defaulted(&T::force));
QV_WIRE_NOTES(protocol::request::FetchReport, default_none(&T::client));
QV_WIRE_NOTES(protocol::request::SetProxy,
              defaulted(&T::host), defaulted(&T::port), defaulted(&T::user), default_none(&T::password));
QV_WIRE_NOTES(protocol::request::StartCapture,
              default_none(&T::samples), default_none(&T::sample_rate), inline_record(&T::capture));
QV_WIRE_NOTES(protocol::request::NextTransition, defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::ScriptGui, defaulted(&T::page), defaulted(&T::values));
QV_WIRE_NOTES(protocol::request::PatternGui, defaulted(&T::page), defaulted(&T::values));
QV_WIRE_NOTES(protocol::request::BuilderGui, defaulted(&T::page), defaulted(&T::values));
QV_WIRE_NOTES(protocol::request::Items, defaulted(&T::with_points));
QV_WIRE_NOTES(protocol::request::PacketPage, defaulted(&T::filter));
QV_WIRE_NOTES(protocol::request::PacketGroups, defaulted(&T::filter));
QV_WIRE_NOTES(protocol::request::ItemsPage, defaulted(&T::hidden), defaulted(&T::filter));
QV_WIRE_NOTES(protocol::request::HexPageMerged, defaulted(&T::hidden));
QV_WIRE_NOTES(protocol::request::HexFind, defaulted(&T::backwards), defaulted(&T::hidden));
QV_WIRE_NOTES(protocol::request::MoveMeasure, default_none(&T::channel), defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::AddMeasure, defaulted(&T::kinds), default_none(&T::time_precision),
              default_none(&T::freq_precision), defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::SetMeasureKinds, default_none(&T::time_precision), default_none(&T::freq_precision));
QV_WIRE_NOTES(protocol::request::OverlayDraw, defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::OverlayMoveEdge, defaulted(&T::shift_right), defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::Transitions, default_none(&T::max), defaulted(&T::generator));
QV_WIRE_NOTES(protocol::request::FtdiReset, defaulted(&T::groups));

// `generator_channels` came after the array form: objects alone carry it.
template <>
struct Wire<protocol::request::Tile> {
  using T = protocol::request::Tile;
  static constexpr auto notes =
      std::tuple{defaulted(&T::generator), default_none(&T::replay_until), defaulted(&T::generator_channels)};
  static constexpr std::size_t array_fields = 7;
};

}  // namespace quarvel::wire

namespace quarvel::protocol {

// "struct variant ClientMsg::Tile": how the expected texts name a kind, its
// tag in CamelCase.
template <class S>
std::string variant_name() {
  return "struct variant ClientMsg::" + wire::camel_case(S::kTag);
}

template <class S>
inline constexpr bool has_fields = boost::mp11::mp_size<wire::members<S>>::value > 0;

template <class S>
const json::FieldTable<S>& fields_of() {
  static const json::FieldTable<S> table = [] {
    if constexpr (requires { wire::Wire<S>::array_fields; })
      return json::FieldTable<S>{variant_name<S>(), wire::described_fields<S>(), wire::Wire<S>::array_fields};
    else
      return json::FieldTable<S>{variant_name<S>(), wire::described_fields<S>()};
  }();
  return table;
}

// Kind `index`'s table as keys and presences, in order (none for a kind
// without fields), and how many of them the array form holds. Not a
// template, so that a caller does not build the tables again.
struct KindField {
  std::string_view key;
  json::Presence presence;
};
struct KindFields {
  std::vector<KindField> fields;
  std::size_t array_fields = 0;
};
KindFields client_msg_kind_fields(std::size_t index);

}  // namespace quarvel::protocol
