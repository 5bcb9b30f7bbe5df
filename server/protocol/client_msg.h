// The client requests: one struct per kind, in tag-table order, and
// ClientMsg, the variant of all 95 (its index is the kind's position in the
// table). Members are named as their wire keys, in declaration order; a
// member that may be none is an optional, a defaulted one starts at its
// default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/capture_request.h"
#include "model/client_diag.h"
#include "model/export_options.h"
#include "model/gui_value.h"
#include "model/proxy_mode.h"
#include "model/row_filter.h"
#include "model/script_caps.h"

namespace quarvel::json {
template <class S>
class FieldTable;
}

namespace quarvel::protocol::request {

struct OpenWorkspace {
  static constexpr std::string_view kTag = "open_workspace";
  static const json::FieldTable<OpenWorkspace>& fields();
  std::optional<std::string> device;
  std::optional<std::uint64_t> attach;
};

struct ProbeFile {
  static constexpr std::string_view kTag = "probe_file";
  static const json::FieldTable<ProbeFile>& fields();
  std::uint32_t id = 0;
  std::string path;
};

struct LoadWorkspace {
  static constexpr std::string_view kTag = "load_workspace";
  static const json::FieldTable<LoadWorkspace>& fields();
  std::string path;
};

struct SaveWorkspace {
  static constexpr std::string_view kTag = "save_workspace";
  static const json::FieldTable<SaveWorkspace>& fields();
  std::string path;
  std::optional<std::string> ui_state;
};

struct ExportCsv {
  static constexpr std::string_view kTag = "export_csv";
  static const json::FieldTable<ExportCsv>& fields();
  std::string path;
  ExportOptions options;
};

struct CancelIo {
  static constexpr std::string_view kTag = "cancel_io";
};

struct DuplicateWorkspace {
  static constexpr std::string_view kTag = "duplicate_workspace";
  static const json::FieldTable<DuplicateWorkspace>& fields();
  std::uint32_t id = 0;
};

struct SetUiState {
  static constexpr std::string_view kTag = "set_ui_state";
  static const json::FieldTable<SetUiState>& fields();
  std::string state;
  bool mark_dirty = false;
};

struct AttachDevice {
  static constexpr std::string_view kTag = "attach_device";
  static const json::FieldTable<AttachDevice>& fields();
  std::string serial;
};

struct DeviceInfo {
  static constexpr std::string_view kTag = "device_info";
  static const json::FieldTable<DeviceInfo>& fields();
  std::uint32_t id = 0;
};

struct FirmwareStatus {
  static constexpr std::string_view kTag = "firmware_status";
  static const json::FieldTable<FirmwareStatus>& fields();
  std::uint32_t id = 0;
};

struct UpdateFirmware {
  static constexpr std::string_view kTag = "update_firmware";
  static const json::FieldTable<UpdateFirmware>& fields();
  bool force = false;
};

struct SetAutosave {
  static constexpr std::string_view kTag = "set_autosave";
  static const json::FieldTable<SetAutosave>& fields();
  bool enabled = false;
  std::uint32_t interval_s = 0;
  std::uint32_t max_mb = 0;
};

struct DiscardAutosaves {
  static constexpr std::string_view kTag = "discard_autosaves";
};

struct FetchReport {
  static constexpr std::string_view kTag = "fetch_report";
  static const json::FieldTable<FetchReport>& fields();
  std::uint32_t id = 0;
  std::optional<ClientDiag> client;
};

struct SendReport {
  static constexpr std::string_view kTag = "send_report";
  static const json::FieldTable<SendReport>& fields();
  std::uint32_t id = 0;
  std::string text;
};

struct AcknowledgeCrashes {
  static constexpr std::string_view kTag = "acknowledge_crashes";
};

struct SetProxy {
  static constexpr std::string_view kTag = "set_proxy";
  static const json::FieldTable<SetProxy>& fields();
  ProxyMode mode = ProxyMode::direct;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::optional<std::string> password;
};

struct WorkspaceList {
  static constexpr std::string_view kTag = "workspace_list";
  static const json::FieldTable<WorkspaceList>& fields();
  std::uint32_t id = 0;
};

struct ClearLog {
  static constexpr std::string_view kTag = "clear_log";
};

struct CloseWorkspace {
  static constexpr std::string_view kTag = "close_workspace";
  static const json::FieldTable<CloseWorkspace>& fields();
  std::uint64_t workspace_id = 0;
};

struct Shutdown {
  static constexpr std::string_view kTag = "shutdown";
};

struct StartCapture {
  static constexpr std::string_view kTag = "start_capture";
  static const json::FieldTable<StartCapture>& fields();
  std::optional<std::int64_t> samples;
  std::optional<std::uint64_t> sample_rate;
  // The other fourteen wire keys, read at this level.
  CaptureRequest capture;
};

struct StopCapture {
  static constexpr std::string_view kTag = "stop_capture";
};

struct Tile {
  static constexpr std::string_view kTag = "tile";
  static const json::FieldTable<Tile>& fields();
  std::uint32_t id = 0;
  double first = 0;
  double spp = 0;
  std::uint32_t width = 0;
  std::vector<std::uint16_t> channels;
  bool generator = false;
  std::optional<std::int64_t> replay_until;
  // Generator rows after the rows of `channels`, in the same frame: one
  // request for a view of capture and generation rows.
  std::vector<std::uint16_t> generator_channels;
};

struct VacTile {
  static constexpr std::string_view kTag = "vac_tile";
  static const json::FieldTable<VacTile>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::int64_t vac_id = 0;
  double first = 0;
  double spp = 0;
  std::uint32_t width = 0;
};

struct Vacs {
  static constexpr std::string_view kTag = "vacs";
  static const json::FieldTable<Vacs>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};

struct NextTransition {
  static constexpr std::string_view kTag = "next_transition";
  static const json::FieldTable<NextTransition>& fields();
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
  std::int64_t from = 0;
  std::int8_t dir = 0;
  bool generator = false;
};

struct SyncScripts {
  static constexpr std::string_view kTag = "sync_scripts";
};

struct OnlineScripts {
  static constexpr std::string_view kTag = "online_scripts";
  static const json::FieldTable<OnlineScripts>& fields();
  std::uint32_t id = 0;
  bool refresh = false;
};

struct ScriptDetails {
  static constexpr std::string_view kTag = "script_details";
  static const json::FieldTable<ScriptDetails>& fields();
  std::uint32_t id = 0;
  std::optional<std::string> file_name;
  std::optional<std::string> url;
};

struct InstallScripts {
  static constexpr std::string_view kTag = "install_scripts";
  static const json::FieldTable<InstallScripts>& fields();
  std::uint32_t id = 0;
  std::vector<std::string> urls;
  bool overwrite_modified = false;
};

struct DeleteScripts {
  static constexpr std::string_view kTag = "delete_scripts";
  static const json::FieldTable<DeleteScripts>& fields();
  std::uint32_t id = 0;
  std::vector<std::string> file_names;
};

struct RenameScript {
  static constexpr std::string_view kTag = "rename_script";
  static const json::FieldTable<RenameScript>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::string new_file_name;
};

struct DuplicateScript {
  static constexpr std::string_view kTag = "duplicate_script";
  static const json::FieldTable<DuplicateScript>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::string new_file_name;
};

struct ImportScript {
  static constexpr std::string_view kTag = "import_script";
  static const json::FieldTable<ImportScript>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::string source;
};

struct ImportScriptUrl {
  static constexpr std::string_view kTag = "import_script_url";
  static const json::FieldTable<ImportScriptUrl>& fields();
  std::uint32_t id = 0;
  std::string url;
};

struct CreateScript {
  static constexpr std::string_view kTag = "create_script";
  static const json::FieldTable<CreateScript>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::string name;
  std::string author;
  std::string author_url;
  std::string description;
  ScriptCaps capabilities;
};

struct OpenScriptInEditor {
  static constexpr std::string_view kTag = "open_script_in_editor";
  static const json::FieldTable<OpenScriptInEditor>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::optional<std::string> editor;
};

struct ScriptUsage {
  static constexpr std::string_view kTag = "script_usage";
  static const json::FieldTable<ScriptUsage>& fields();
  std::uint32_t id = 0;
};

struct SetScriptFileAccess {
  static constexpr std::string_view kTag = "set_script_file_access";
  static const json::FieldTable<SetScriptFileAccess>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  bool enabled = false;
};

struct SetScriptsDir {
  static constexpr std::string_view kTag = "set_scripts_dir";
  static const json::FieldTable<SetScriptsDir>& fields();
  std::uint32_t id = 0;
  std::string path;
};

struct ScriptGui {
  static constexpr std::string_view kTag = "script_gui";
  static const json::FieldTable<ScriptGui>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};

struct AddDecoder {
  static constexpr std::string_view kTag = "add_decoder";
  static const json::FieldTable<AddDecoder>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};

struct RemoveDecoder {
  static constexpr std::string_view kTag = "remove_decoder";
  static const json::FieldTable<RemoveDecoder>& fields();
  std::uint32_t instance_id = 0;
};

struct RelaunchDecoder {
  static constexpr std::string_view kTag = "relaunch_decoder";
  static const json::FieldTable<RelaunchDecoder>& fields();
  std::uint32_t instance_id = 0;
};

struct StopDecoder {
  static constexpr std::string_view kTag = "stop_decoder";
  static const json::FieldTable<StopDecoder>& fields();
  std::uint32_t instance_id = 0;
};

struct DecoderConfig {
  static constexpr std::string_view kTag = "decoder_config";
  static const json::FieldTable<DecoderConfig>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};

struct UpdateDecoder {
  static constexpr std::string_view kTag = "update_decoder";
  static const json::FieldTable<UpdateDecoder>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::vector<GuiValue> values;
};

struct PatternGui {
  static constexpr std::string_view kTag = "pattern_gui";
  static const json::FieldTable<PatternGui>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};

struct AddPattern {
  static constexpr std::string_view kTag = "add_pattern";
  static const json::FieldTable<AddPattern>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};

struct PatternConfig {
  static constexpr std::string_view kTag = "pattern_config";
  static const json::FieldTable<PatternConfig>& fields();
  std::uint32_t id = 0;
};

struct UpdatePattern {
  static constexpr std::string_view kTag = "update_pattern";
  static const json::FieldTable<UpdatePattern>& fields();
  std::uint32_t id = 0;
  std::vector<GuiValue> values;
};

struct RemovePattern {
  static constexpr std::string_view kTag = "remove_pattern";
};

struct SetPatternEnabled {
  static constexpr std::string_view kTag = "set_pattern_enabled";
  static const json::FieldTable<SetPatternEnabled>& fields();
  bool enabled = false;
};

struct PreviewPattern {
  static constexpr std::string_view kTag = "preview_pattern";
};

struct ResumePattern {
  static constexpr std::string_view kTag = "resume_pattern";
};

struct SetGenerateOnTrigger {
  static constexpr std::string_view kTag = "set_generate_on_trigger";
  static const json::FieldTable<SetGenerateOnTrigger>& fields();
  bool enabled = false;
};

struct SetGenerationLayout {
  static constexpr std::string_view kTag = "set_generation_layout";
  static const json::FieldTable<SetGenerationLayout>& fields();
  std::int64_t samples = 0;
  std::uint64_t sample_rate = 0;
};

struct FillGenerationChannel {
  static constexpr std::string_view kTag = "fill_generation_channel";
  static const json::FieldTable<FillGenerationChannel>& fields();
  std::uint16_t channel = 0;
  std::string source;
};

struct BuilderGui {
  static constexpr std::string_view kTag = "builder_gui";
  static const json::FieldTable<BuilderGui>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};

struct AddBuilder {
  static constexpr std::string_view kTag = "add_builder";
  static const json::FieldTable<AddBuilder>& fields();
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};

struct BuilderConfig {
  static constexpr std::string_view kTag = "builder_config";
  static const json::FieldTable<BuilderConfig>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};

struct UpdateBuilder {
  static constexpr std::string_view kTag = "update_builder";
  static const json::FieldTable<UpdateBuilder>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::vector<GuiValue> values;
};

struct RemoveBuilder {
  static constexpr std::string_view kTag = "remove_builder";
  static const json::FieldTable<RemoveBuilder>& fields();
  std::uint32_t instance_id = 0;
};

struct RebuildBuilder {
  static constexpr std::string_view kTag = "rebuild_builder";
  static const json::FieldTable<RebuildBuilder>& fields();
  std::uint32_t instance_id = 0;
};

struct DetectBaud {
  static constexpr std::string_view kTag = "detect_baud";
  static const json::FieldTable<DetectBaud>& fields();
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
};

struct Items {
  static constexpr std::string_view kTag = "items";
  static const json::FieldTable<Items>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t min_len = 0;
  bool with_points = false;
};

struct HexPage {
  static constexpr std::string_view kTag = "hex_page";
  static const json::FieldTable<HexPage>& fields();
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};

struct PacketPage {
  static constexpr std::string_view kTag = "packet_page";
  static const json::FieldTable<PacketPage>& fields();
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  RowFilter filter;
};

struct PacketGroups {
  static constexpr std::string_view kTag = "packet_groups";
  static const json::FieldTable<PacketGroups>& fields();
  std::uint32_t id = 0;
  RowFilter filter;
};

struct ItemsPage {
  static constexpr std::string_view kTag = "items_page";
  static const json::FieldTable<ItemsPage>& fields();
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> hidden;
  RowFilter filter;
};

struct HexPageMerged {
  static constexpr std::string_view kTag = "hex_page_merged";
  static const json::FieldTable<HexPageMerged>& fields();
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> hidden;
};

struct HexFind {
  static constexpr std::string_view kTag = "hex_find";
  static const json::FieldTable<HexFind>& fields();
  std::uint32_t id = 0;
  std::vector<std::uint8_t> pattern;
  std::uint64_t from = 0;
  bool backwards = false;
  std::vector<std::uint32_t> hidden;
};

struct AddMarker {
  static constexpr std::string_view kTag = "add_marker";
  static const json::FieldTable<AddMarker>& fields();
  std::uint32_t id = 0;
  std::int64_t sample = 0;
};

struct MoveMarker {
  static constexpr std::string_view kTag = "move_marker";
  static const json::FieldTable<MoveMarker>& fields();
  std::uint32_t marker_id = 0;
  std::int64_t sample = 0;
};

struct MoveMeasure {
  static constexpr std::string_view kTag = "move_measure";
  static const json::FieldTable<MoveMeasure>& fields();
  std::uint32_t measure_id = 0;
  std::int64_t sample_a = 0;
  std::int64_t sample_b = 0;
  std::optional<std::uint16_t> channel;
  bool generator = false;
};

struct RemoveMarker {
  static constexpr std::string_view kTag = "remove_marker";
  static const json::FieldTable<RemoveMarker>& fields();
  std::uint32_t marker_id = 0;
};

struct AddMeasure {
  static constexpr std::string_view kTag = "add_measure";
  static const json::FieldTable<AddMeasure>& fields();
  std::uint32_t id = 0;
  std::string kind;
  std::uint16_t channel = 0;
  std::uint32_t marker_a = 0;
  std::uint32_t marker_b = 0;
  std::vector<std::string> kinds;
  std::optional<std::uint8_t> time_precision;
  std::optional<std::uint8_t> freq_precision;
  bool generator = false;
};

struct SetMeasureKinds {
  static constexpr std::string_view kTag = "set_measure_kinds";
  static const json::FieldTable<SetMeasureKinds>& fields();
  std::uint32_t measure_id = 0;
  std::vector<std::string> kinds;
  std::optional<std::uint8_t> time_precision;
  std::optional<std::uint8_t> freq_precision;
};

struct RemoveMeasure {
  static constexpr std::string_view kTag = "remove_measure";
  static const json::FieldTable<RemoveMeasure>& fields();
  std::uint32_t measure_id = 0;
};

struct ClearMeasures {
  static constexpr std::string_view kTag = "clear_measures";
};

struct ClearAnnotations {
  static constexpr std::string_view kTag = "clear_annotations";
};

struct StartOverlay {
  static constexpr std::string_view kTag = "start_overlay";
};

struct DiscardOverlay {
  static constexpr std::string_view kTag = "discard_overlay";
};

struct ApplyOverlay {
  static constexpr std::string_view kTag = "apply_overlay";
};

struct OverlayDraw {
  static constexpr std::string_view kTag = "overlay_draw";
  static const json::FieldTable<OverlayDraw>& fields();
  std::uint16_t channel = 0;
  std::int64_t start_sample = 0;
  std::int64_t end_sample = 0;
  std::string level;
  bool generator = false;
};

struct OverlayMoveEdge {
  static constexpr std::string_view kTag = "overlay_move_edge";
  static const json::FieldTable<OverlayMoveEdge>& fields();
  std::uint16_t channel = 0;
  std::uint32_t index = 0;
  std::int64_t sample = 0;
  bool shift_right = false;
  bool generator = false;
};

struct OverlayUndo {
  static constexpr std::string_view kTag = "overlay_undo";
};

struct OverlayRedo {
  static constexpr std::string_view kTag = "overlay_redo";
};

struct Transitions {
  static constexpr std::string_view kTag = "transitions";
  static const json::FieldTable<Transitions>& fields();
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<std::uint32_t> max;
  bool generator = false;
};

struct DeviceCapabilities {
  static constexpr std::string_view kTag = "device_capabilities";
  static const json::FieldTable<DeviceCapabilities>& fields();
  std::uint32_t id = 0;
  std::string device;
};

struct ListDevices {
  static constexpr std::string_view kTag = "list_devices";
  static const json::FieldTable<ListDevices>& fields();
  std::uint32_t id = 0;
};

struct SetDeviceSerial {
  static constexpr std::string_view kTag = "set_device_serial";
  static const json::FieldTable<SetDeviceSerial>& fields();
  std::uint32_t id = 0;
  std::string serial;
  std::string new_serial;
};

struct FtdiReset {
  static constexpr std::string_view kTag = "ftdi_reset";
  static const json::FieldTable<FtdiReset>& fields();
  std::uint32_t id = 0;
  std::string serial;
  std::vector<std::uint8_t> groups;
  bool held = false;
};

}  // namespace quarvel::protocol::request

namespace quarvel::protocol {

using ClientMsg = std::variant<
    request::OpenWorkspace,
    request::ProbeFile,
    request::LoadWorkspace,
    request::SaveWorkspace,
    request::ExportCsv,
    request::CancelIo,
    request::DuplicateWorkspace,
    request::SetUiState,
    request::AttachDevice,
    request::DeviceInfo,
    request::FirmwareStatus,
    request::UpdateFirmware,
    request::SetAutosave,
    request::DiscardAutosaves,
    request::FetchReport,
    request::SendReport,
    request::AcknowledgeCrashes,
    request::SetProxy,
    request::WorkspaceList,
    request::ClearLog,
    request::CloseWorkspace,
    request::Shutdown,
    request::StartCapture,
    request::StopCapture,
    request::Tile,
    request::VacTile,
    request::Vacs,
    request::NextTransition,
    request::SyncScripts,
    request::OnlineScripts,
    request::ScriptDetails,
    request::InstallScripts,
    request::DeleteScripts,
    request::RenameScript,
    request::DuplicateScript,
    request::ImportScript,
    request::ImportScriptUrl,
    request::CreateScript,
    request::OpenScriptInEditor,
    request::ScriptUsage,
    request::SetScriptFileAccess,
    request::SetScriptsDir,
    request::ScriptGui,
    request::AddDecoder,
    request::RemoveDecoder,
    request::RelaunchDecoder,
    request::StopDecoder,
    request::DecoderConfig,
    request::UpdateDecoder,
    request::PatternGui,
    request::AddPattern,
    request::PatternConfig,
    request::UpdatePattern,
    request::RemovePattern,
    request::SetPatternEnabled,
    request::PreviewPattern,
    request::ResumePattern,
    request::SetGenerateOnTrigger,
    request::SetGenerationLayout,
    request::FillGenerationChannel,
    request::BuilderGui,
    request::AddBuilder,
    request::BuilderConfig,
    request::UpdateBuilder,
    request::RemoveBuilder,
    request::RebuildBuilder,
    request::DetectBaud,
    request::Items,
    request::HexPage,
    request::PacketPage,
    request::PacketGroups,
    request::ItemsPage,
    request::HexPageMerged,
    request::HexFind,
    request::AddMarker,
    request::MoveMarker,
    request::MoveMeasure,
    request::RemoveMarker,
    request::AddMeasure,
    request::SetMeasureKinds,
    request::RemoveMeasure,
    request::ClearMeasures,
    request::ClearAnnotations,
    request::StartOverlay,
    request::DiscardOverlay,
    request::ApplyOverlay,
    request::OverlayDraw,
    request::OverlayMoveEdge,
    request::OverlayUndo,
    request::OverlayRedo,
    request::Transitions,
    request::DeviceCapabilities,
    request::ListDevices,
    request::SetDeviceSerial,
    request::FtdiReset>;

inline constexpr std::size_t kClientMsgKinds = std::variant_size_v<ClientMsg>;
static_assert(kClientMsgKinds == 95);

}  // namespace quarvel::protocol
