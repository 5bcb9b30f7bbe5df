// ServerMsg: every message the server sends, in its declared order, and the
// one writer that turns a message into its compact JSON text. Producers fill
// a message and write it once; the text then goes to one client or to many.
#pragma once

#include <string>
#include <type_traits>
#include <variant>

#include "protocol/server_msg_capture.h"
#include "protocol/server_msg_common.h"
#include "protocol/server_msg_decoder.h"
#include "protocol/server_msg_device.h"
#include "protocol/server_msg_query.h"
#include "protocol/server_msg_script.h"
#include "protocol/server_msg_session.h"

namespace quarvel {

using ServerMsg = std::variant<
    server_msg::ServerInfo, server_msg::Hello, server_msg::FileInfo, server_msg::DeviceInfo,
    server_msg::FirmwareStatus, server_msg::FirmwareProgress, server_msg::FirmwareDone, server_msg::DeviceSerialSet,
    server_msg::FtdiResetDone, server_msg::AutosaveState, server_msg::CrashState, server_msg::ReportText,
    server_msg::ReportSent, server_msg::ProxyState, server_msg::WorkspaceDuplicated, server_msg::IoProgress,
    server_msg::IoDone, server_msg::Busy, server_msg::Error, server_msg::FileState, server_msg::UiState,
    server_msg::DeviceOffer, server_msg::DeviceAttached, server_msg::Workspaces, server_msg::WorkspaceClosed,
    server_msg::CaptureConfig, server_msg::TriggerCount, server_msg::State, server_msg::Progress,
    server_msg::PretrigProgress, server_msg::Log, server_msg::CaptureRefused, server_msg::LogHistory,
    server_msg::NextTransition, server_msg::Capabilities, server_msg::HwDevices, server_msg::Scripts,
    server_msg::ScriptSync, server_msg::ScriptFileAccessRequest, server_msg::OnlineScripts, server_msg::ScriptDetails,
    server_msg::ScriptOpResult, server_msg::ScriptUsage, server_msg::ScriptGui, server_msg::AddDecoderResult,
    server_msg::Decoders, server_msg::Vacs, server_msg::DecodeProgress, server_msg::AddPatternResult,
    server_msg::PatternGenerator, server_msg::AddBuilderResult, server_msg::Generation, server_msg::PatternPreview,
    server_msg::BaudDetect, server_msg::Packets, server_msg::PacketGroups, server_msg::ItemRows, server_msg::HexRows,
    server_msg::HexMatch, server_msg::MarkerAdded, server_msg::MeasureAdded, server_msg::Annotations,
    server_msg::Overlay>;

template <class M, class V>
inline constexpr bool is_alternative_of = false;
template <class M, class... Ms>
inline constexpr bool is_alternative_of<M, std::variant<Ms...>> = (std::is_same_v<M, Ms> || ...);

// One kind of ServerMsg, written without wrapping it in the variant first.
template <class M>
concept ServerMsgKind = is_alternative_of<M, ServerMsg>;

// Appends the message's JSON text to `out`. Cannot fail.
void write_server_msg(const ServerMsg& msg, std::string& out);
template <ServerMsgKind M>
void write_server_msg(const M& msg, std::string& out);

// The message's JSON text.
std::string server_msg_to_json(const ServerMsg& msg);
template <ServerMsgKind M>
std::string server_msg_to_json(const M& msg) {
  std::string out;
  out.reserve(128);
  write_server_msg(msg, out);
  return out;
}

// The greeting of every connection, from the server's build constants.
server_msg::ServerInfo server_info();

}  // namespace quarvel
