/*
 * Parses a request text into a variant and dispatches it through a constant table with one row for
 * each alternative. The variant's index is the row number, so table and variant must keep the same
 * order, which is checked at compile time. Before the handler runs, the dispatcher lets go of a
 * closed workspace, then applies the busy gate, then the workspace requirement, each as the row
 * asks. A request stopped on the way is answered with an error or a busy message, and the handler
 * is not called.
 */
#include "session/request_routes.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/workspace_lifecycle.h"
#include "protocol/client_msg_reader.h"
#include "protocol/peek_request_id.h"
#include "protocol/server_msg.h"
#include "session/annotation_requests.h"
#include "session/autosave_requests.h"
#include "session/capture_requests.h"
#include "session/decoder_requests.h"
#include "session/device_job_requests.h"
#include "session/diagnostics_requests.h"
#include "session/export_requests.h"
#include "session/file_requests.h"
#include "session/generation_requests.h"
#include "session/pattern_requests.h"
#include "session/query_requests.h"
#include "session/script_file_requests.h"
#include "session/script_form_requests.h"
#include "session/script_online_requests.h"
#include "session/server_requests.h"
#include "session/workspace_requests.h"

namespace quarvel::session {
namespace {

using protocol::ClientMsg;
namespace r = protocol::request;

using RouteFn = Handled (*)(ConnectionSession&, ClientMsg&, std::string_view);

// One row of the dispatch table: the checks to make before a request kind is handled, and the
// function that handles it.
struct Route {
  // Compared with the variant's own tag at compile time; dispatch goes by index and does not read
  // it.
  std::string_view tag;
  // If true, the handler may dereference s.workspace without a check; if false, it can be called
  // with none.
  bool needs_workspace;
  // If true, the request is turned away while the session's workspace has a job running.
  bool busy_gated;
  // Only reported through request_is_served. Dispatch does not look at it, because an unserved row
  // carries a handler that sends the refusal.
  bool served;
  RouteFn handle;
};

// Gives handlers with different request types the one signature the table needs. The handler is a
// template argument, so each instantiation is a plain function whose address can be stored in a
// row.
template <class R, Handled (*F)(ConnectionSession&, R&, std::string_view)>
Handled call(ConnectionSession& s, ClientMsg& m, std::string_view raw) {
  // std::get throws if the message holds another type; that cannot happen while row and variant
  // index agree. The handler receives a reference into m, so m must live until the returned
  // Handled has finished.
  return F(s, std::get<R>(m), raw);
}

// A kind whose subsystem this build does not have.
template <class R>
Handled not_built(ConnectionSession& s, ClientMsg&, std::string_view raw) {
  // The id is read from the raw text and the tag comes from the type, so the parsed message is not
  // needed.
  const std::string text = server_msg_to_json(server_msg::Error{
      protocol::peek_request_id(raw), std::string(kNotAvailableCode), not_available_message(R::kTag)});
  co_return co_await s.sink.send_text(text);
}

// Builds a row at compile time. The tag comes from the request type itself, so a row cannot pair
// one request's tag with another's type.
template <class R, Handled (*F)(ConnectionSession&, R&, std::string_view)>
constexpr Route served(bool needs_workspace, bool busy_gated) {
  return {R::kTag, needs_workspace, busy_gated, true, &call<R, F>};
}
// Takes no handler. The two flags still count: a gated request is answered as busy, or as lacking
// a workspace, before its refusal is reached.
template <class R>
constexpr Route missing(bool needs_workspace, bool busy_gated) {
  return {R::kTag, needs_workspace, busy_gated, false, &not_built<R>};
}

// Names for the two flags, so that swapped or wrong columns stand out in the table below.
constexpr bool WS = true, NO_WS = false, BUSY = true, FREE = false;

// Every request kind in tag order: whether it needs a workspace, whether the
// busy gate applies, and who serves it. A kind marked `missing` would belong
// to a subsystem this build does not have; every kind is served today.
constexpr std::array<Route, protocol::kClientMsgKinds> kRoutes = {{
    served<r::OpenWorkspace, open_workspace>(NO_WS, FREE),
    served<r::ProbeFile, probe_file>(NO_WS, FREE),
    served<r::LoadWorkspace, load_workspace>(NO_WS, BUSY),
    served<r::SaveWorkspace, save_workspace>(WS, BUSY),
    served<r::ExportCsv, export_csv>(WS, BUSY),
    served<r::CancelIo, cancel_io>(WS, FREE),
    served<r::DuplicateWorkspace, duplicate_workspace>(WS, FREE),
    served<r::SetUiState, set_ui_state>(WS, FREE),
    served<r::AttachDevice, attach_device>(WS, BUSY),
    served<r::DeviceInfo, device_info>(WS, FREE),
    served<r::FirmwareStatus, firmware_status>(WS, FREE),
    served<r::UpdateFirmware, update_firmware>(WS, FREE),
    served<r::SetAutosave, set_autosave>(NO_WS, FREE),
    served<r::DiscardAutosaves, discard_autosaves>(NO_WS, FREE),
    served<r::FetchReport, fetch_report>(NO_WS, FREE),
    served<r::SendReport, send_report>(NO_WS, FREE),
    served<r::AcknowledgeCrashes, acknowledge_crashes>(NO_WS, FREE),
    served<r::SetProxy, set_proxy>(NO_WS, FREE),
    served<r::WorkspaceList, workspace_list>(NO_WS, FREE),
    served<r::ClearLog, clear_log>(WS, FREE),
    served<r::CloseWorkspace, close_workspace>(NO_WS, BUSY),
    served<r::Shutdown, shutdown>(NO_WS, FREE),
    served<r::StartCapture, start_capture>(WS, BUSY),
    served<r::StopCapture, stop_capture>(WS, BUSY),
    served<r::Tile, tile>(WS, FREE),
    served<r::VacTile, vac_tile>(WS, FREE),
    served<r::Vacs, vacs>(WS, FREE),
    served<r::NextTransition, next_transition>(WS, FREE),
    served<r::SyncScripts, sync_scripts>(NO_WS, FREE),
    served<r::OnlineScripts, online_scripts>(NO_WS, FREE),
    served<r::ScriptDetails, script_details>(NO_WS, FREE),
    served<r::InstallScripts, install_scripts>(NO_WS, FREE),
    served<r::DeleteScripts, delete_scripts>(NO_WS, FREE),
    served<r::RenameScript, rename_script>(NO_WS, FREE),
    served<r::DuplicateScript, duplicate_script>(NO_WS, FREE),
    served<r::ImportScript, import_script>(NO_WS, FREE),
    served<r::ImportScriptUrl, import_script_url>(NO_WS, FREE),
    served<r::CreateScript, create_script>(NO_WS, FREE),
    served<r::OpenScriptInEditor, open_script_in_editor>(NO_WS, FREE),
    served<r::ScriptUsage, script_usage>(NO_WS, FREE),
    served<r::SetScriptFileAccess, set_script_file_access>(NO_WS, FREE),
    served<r::SetScriptsDir, set_scripts_dir>(NO_WS, FREE),
    served<r::ScriptGui, script_gui>(WS, FREE),
    served<r::AddDecoder, add_decoder>(WS, BUSY),
    served<r::RemoveDecoder, remove_decoder>(WS, BUSY),
    served<r::RelaunchDecoder, relaunch_decoder>(WS, BUSY),
    served<r::StopDecoder, stop_decoder>(WS, BUSY),
    served<r::DecoderConfig, decoder_config>(WS, FREE),
    served<r::UpdateDecoder, update_decoder>(WS, BUSY),
    served<r::PatternGui, pattern_gui>(WS, FREE),
    served<r::AddPattern, add_pattern>(WS, BUSY),
    served<r::PatternConfig, pattern_config>(WS, FREE),
    served<r::UpdatePattern, update_pattern>(WS, BUSY),
    served<r::RemovePattern, remove_pattern>(WS, BUSY),
    served<r::SetPatternEnabled, set_pattern_enabled>(WS, FREE),
    served<r::PreviewPattern, preview_pattern>(WS, BUSY),
    served<r::ResumePattern, resume_pattern>(WS, BUSY),
    served<r::SetGenerateOnTrigger, set_generate_on_trigger>(WS, FREE),
    served<r::SetGenerationLayout, set_generation_layout>(WS, BUSY),
    served<r::FillGenerationChannel, fill_generation_channel>(WS, BUSY),
    served<r::BuilderGui, builder_gui>(WS, FREE),
    served<r::AddBuilder, add_builder>(WS, BUSY),
    served<r::BuilderConfig, builder_config>(WS, FREE),
    served<r::UpdateBuilder, update_builder>(WS, BUSY),
    served<r::RemoveBuilder, remove_builder>(WS, BUSY),
    served<r::RebuildBuilder, rebuild_builder>(WS, BUSY),
    served<r::DetectBaud, detect_baud>(WS, FREE),
    served<r::Items, items>(WS, FREE),
    served<r::HexPage, hex_page>(WS, FREE),
    served<r::PacketPage, packet_page>(WS, FREE),
    served<r::PacketGroups, packet_groups>(WS, FREE),
    served<r::ItemsPage, items_page>(WS, FREE),
    served<r::HexPageMerged, hex_page_merged>(WS, FREE),
    served<r::HexFind, hex_find>(WS, FREE),
    served<r::AddMarker, add_marker>(WS, BUSY),
    served<r::MoveMarker, move_marker>(WS, BUSY),
    served<r::MoveMeasure, move_measure>(WS, BUSY),
    served<r::RemoveMarker, remove_marker>(WS, BUSY),
    served<r::AddMeasure, add_measure>(WS, BUSY),
    served<r::SetMeasureKinds, set_measure_kinds>(WS, BUSY),
    served<r::RemoveMeasure, remove_measure>(WS, BUSY),
    served<r::ClearMeasures, clear_measures>(WS, BUSY),
    served<r::ClearAnnotations, clear_annotations>(WS, BUSY),
    served<r::StartOverlay, start_overlay>(WS, BUSY),
    served<r::DiscardOverlay, discard_overlay>(WS, BUSY),
    served<r::ApplyOverlay, apply_overlay>(WS, BUSY),
    served<r::OverlayDraw, overlay_draw>(WS, BUSY),
    served<r::OverlayMoveEdge, overlay_move_edge>(WS, BUSY),
    served<r::OverlayUndo, overlay_undo>(WS, BUSY),
    served<r::OverlayRedo, overlay_redo>(WS, BUSY),
    served<r::Transitions, transitions>(WS, FREE),
    served<r::DeviceCapabilities, device_capabilities>(NO_WS, FREE),
    served<r::ListDevices, list_devices>(NO_WS, FREE),
    served<r::SetDeviceSerial, set_device_serial>(NO_WS, FREE),
    served<r::FtdiReset, ftdi_reset>(NO_WS, FREE),
}};

template <size_t... I>
constexpr bool in_tag_order(std::index_sequence<I...>) {
  return ((kRoutes[I].tag == std::variant_alternative_t<I, ClientMsg>::kTag) && ...);
}
// Without this check, two swapped rows would still compile; each request would then get the
// other's flags, and std::get in call would throw. A new request kind needs its row at the
// position it has in the variant.
static_assert(in_tag_order(std::make_index_sequence<protocol::kClientMsgKinds>{}),
              "the dispatch table must list every request kind in tag order");

// Temporaries are kept out of co_await expressions throughout: g++ 12
// destroys some of them twice.
Handled send_error(ConnectionSession& s, std::string_view raw, std::string_view code, std::string_view message) {
  // Takes the id from the raw text and not from a parsed message, because this also answers texts
  // that failed to parse.
  const std::string text = server_msg_to_json(
      server_msg::Error{protocol::peek_request_id(raw), std::string(code), std::string(message)});
  co_return co_await s.sink.send_text(text);
}

}  // namespace

// The index is that of the request in the ClientMsg variant. Here and in the two functions below,
// at() throws std::out_of_range for an index past the table.
bool request_needs_workspace(std::size_t index) { return kRoutes.at(index).needs_workspace; }
bool request_is_busy_gated(std::size_t index) { return kRoutes.at(index).busy_gated; }
bool request_is_served(std::size_t index) { return kRoutes.at(index).served; }

std::string not_available_message(std::string_view tag) {
  // For the tag items_page this gives: The request "items_page" is not available in this build of
  // the server.
  return fmt::format("The request \"{}\" is not available in this build of the server.", tag);
}

// Handles one request from text to answer. The result is that of the handler, or of the send when
// the request is refused here. text is only a view and is read again for the request id and by the
// handler, so the caller must keep it alive until the coroutine is done.
Handled handle_request_text(ConnectionSession& s, std::string_view text) {
  auto parsed = protocol::parse_client_msg(text);
  if (!parsed) {
    // Held in a local because send_error takes a view of it and is suspended while sending.
    const std::string reason = parsed.error().display();
    co_return co_await send_error(s, text, "bad_message", reason);
  }
  // Lives in this coroutine's frame, and the handler is awaited below, so its reference into the
  // message stays valid while it runs.
  ClientMsg& msg = *parsed;
  // In range for a parsed message, since the table has one row for each alternative.
  const Route& route = kRoutes[msg.index()];
  // A workspace another connection closed is gone for this one too.
  if (s.workspace && s.workspace->capture().closed()) {
    // The count must be lowered while the pointer is still set. Clearing it afterwards makes the
    // checks below treat the session as having no workspace, so a request that needs one gets
    // no_workspace.
    app::lower_client_count(*s.workspace);
    s.workspace = nullptr;
    // Called after the pointer is cleared, so that it finds the session without a workspace.
    s.listen_to_private_events();
  }
  // Applies only if there is a workspace to be busy: load_workspace is gated but needs none, so a
  // session without one goes straight through. While a job runs, add_pattern is answered with
  // Busy, whereas pattern_gui, whose row says FREE, is still served.
  if (route.busy_gated && s.workspace && s.workspace->jobs().running()) {
    const std::string busy = server_msg_to_json(server_msg::Busy{protocol::peek_request_id(text), s.workspace->jobs().busy_text()});
    co_return co_await s.sink.send_text(busy);
  }
  // Comes last before the handler and backs its right to dereference s.workspace.
  if (route.needs_workspace && !s.workspace)
    co_return co_await send_error(s, text, "no_workspace", kNoWorkspaceMessage);
  // Awaited rather than returned, because msg and the parsed text it came from must outlast the
  // handler.
  co_return co_await route.handle(s, msg, text);
}

}  // namespace quarvel::session
