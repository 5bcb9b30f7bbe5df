// The client requests: one struct per kind, in tag-table order, and
// ClientMsg, the variant of all 95 (its index is the kind's position in the
// table). Each kind is described once (BOOST_DESCRIBE_STRUCT, in the order of
// its array form); its members are named as their wire keys, a member that
// may be none is an optional, a defaulted one starts at its default. Where a
// member is read otherwise than the default rules say, client_msg_fields.h
// notes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>

#include "model/capture_request.h"
#include "model/client_diag.h"
#include "model/export_options.h"
#include "model/gui_value.h"
#include "model/proxy_mode.h"
#include "model/row_filter.h"
#include "model/script_caps.h"

namespace quarvel::protocol::request {

// Both members are optional and independent: the struct allows either, both or neither, so whoever
// handles the request has to deal with all four cases.
struct OpenWorkspace {
  static constexpr std::string_view kTag = "open_workspace";
  std::optional<std::string> device;
  std::optional<std::uint64_t> attach;
};
// The empty list names the base classes, the second the members. Its order is the array form, here
// device at 0 and attach at 1, so moving a name changes what a client's array means. A member left
// out of the list is invisible to code that walks the description.
BOOST_DESCRIBE_STRUCT(OpenWorkspace, (), (device, attach))

struct ProbeFile {
  // Carries an `id`, unlike LoadWorkspace below, which names the same kind of path without one.
  static constexpr std::string_view kTag = "probe_file";
  std::uint32_t id = 0;
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ProbeFile, (), (id, path))

struct LoadWorkspace {
  // Holds the path and nothing else. The library folder, the adopt choice and the cancel check
  // that project::load also takes have to come from the side that handles the request.
  static constexpr std::string_view kTag = "load_workspace";
  std::string path;
};
BOOST_DESCRIBE_STRUCT(LoadWorkspace, (), (path))

struct SaveWorkspace {
  static constexpr std::string_view kTag = "save_workspace";
  std::string path;
  // None and an empty string are different values here: none means the client sent no ui state
  // along with the save.
  std::optional<std::string> ui_state;
};
BOOST_DESCRIBE_STRUCT(SaveWorkspace, (), (path, ui_state))

struct ExportCsv {
  static constexpr std::string_view kTag = "export_csv";
  std::string path;
  // Sits under its own key as a nested record, in contrast to StartCapture, whose capture record
  // is spread over the message itself.
  ExportOptions options;
};
BOOST_DESCRIBE_STRUCT(ExportCsv, (), (path, options))

struct CancelIo {
  static constexpr std::string_view kTag = "cancel_io";
};
// A kind without members still needs its description, with two empty lists, so that generic code
// can walk it like the others.
BOOST_DESCRIBE_STRUCT(CancelIo, (), ())

struct DuplicateWorkspace {
  // `id` is 32 bits wide, while project::duplicate takes a 64-bit id for the copy, so do not take
  // this one for the new workspace's id. No member says which workspace is to be copied.
  static constexpr std::string_view kTag = "duplicate_workspace";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(DuplicateWorkspace, (), (id))

struct SetUiState {
  static constexpr std::string_view kTag = "set_ui_state";
  std::string state;
  // False unless the client says otherwise, so a plain update of the state does not ask for the
  // workspace to be marked changed.
  bool mark_dirty = false;
};
BOOST_DESCRIBE_STRUCT(SetUiState, (), (state, mark_dirty))

struct AttachDevice {
  static constexpr std::string_view kTag = "attach_device";
  std::string serial;
};
BOOST_DESCRIBE_STRUCT(AttachDevice, (), (serial))

struct DeviceInfo {
  static constexpr std::string_view kTag = "device_info";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(DeviceInfo, (), (id))

struct FirmwareStatus {
  // Has the same members as DeviceInfo but must stay a type of its own: ClientMsg tells its
  // alternatives apart by type, and std::get by type does not compile when a type occurs twice.
  static constexpr std::string_view kTag = "firmware_status";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(FirmwareStatus, (), (id))

struct UpdateFirmware {
  static constexpr std::string_view kTag = "update_firmware";
  bool force = false;
};
BOOST_DESCRIBE_STRUCT(UpdateFirmware, (), (force))

struct SetAutosave {
  // A default-built one is switched off with both numbers at 0. The struct checks no range, so an
  // enabled one with an interval of 0 can be expressed and has to be dealt with by the handler.
  static constexpr std::string_view kTag = "set_autosave";
  bool enabled = false;
  std::uint32_t interval_s = 0;
  std::uint32_t max_mb = 0;
};
BOOST_DESCRIBE_STRUCT(SetAutosave, (), (enabled, interval_s, max_mb))

struct DiscardAutosaves {
  static constexpr std::string_view kTag = "discard_autosaves";
};
BOOST_DESCRIBE_STRUCT(DiscardAutosaves, (), ())

struct FetchReport {
  static constexpr std::string_view kTag = "fetch_report";
  std::uint32_t id = 0;
  // None when the client sends no diagnostics of its own, which stays distinct from a ClientDiag
  // full of defaults.
  std::optional<ClientDiag> client;
};
BOOST_DESCRIBE_STRUCT(FetchReport, (), (id, client))

struct SendReport {
  static constexpr std::string_view kTag = "send_report";
  std::uint32_t id = 0;
  std::string text;
};
BOOST_DESCRIBE_STRUCT(SendReport, (), (id, text))

struct AcknowledgeCrashes {
  static constexpr std::string_view kTag = "acknowledge_crashes";
};
BOOST_DESCRIBE_STRUCT(AcknowledgeCrashes, (), ())

struct SetProxy {
  // The struct does not tie the members together: host and port can be filled while the mode is
  // direct, or left empty while it is not. The port's type limits it to 0 to 65535.
  static constexpr std::string_view kTag = "set_proxy";
  ProxyMode mode = ProxyMode::direct;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  // Optional so that "no password given" and "an empty password" remain two different messages;
  // folding them into one string would lose that.
  std::optional<std::string> password;
};
BOOST_DESCRIBE_STRUCT(SetProxy, (), (mode, host, port, user, password))

struct WorkspaceList {
  static constexpr std::string_view kTag = "workspace_list";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(WorkspaceList, (), (id))

struct ClearLog {
  static constexpr std::string_view kTag = "clear_log";
};
BOOST_DESCRIBE_STRUCT(ClearLog, (), ())

struct CloseWorkspace {
  static constexpr std::string_view kTag = "close_workspace";
  // Workspace ids are 64 bits wide, unlike the 32-bit `id` of other requests. The workspace is
  // named in the message, so it need not be the one the client is working in.
  std::uint64_t workspace_id = 0;
};
BOOST_DESCRIBE_STRUCT(CloseWorkspace, (), (workspace_id))

struct Shutdown {
  static constexpr std::string_view kTag = "shutdown";
};
BOOST_DESCRIBE_STRUCT(Shutdown, (), ())

struct StartCapture {
  // The wire form has sixteen keys at one level, the two here and the fourteen of `capture`,
  // although the description lists three members. A new member of CaptureRequest must therefore
  // not be named samples or sample_rate.
  static constexpr std::string_view kTag = "start_capture";
  std::optional<std::int64_t> samples;
  std::optional<std::uint64_t> sample_rate;
  // The other fourteen wire keys, read at this level (inline_record).
  CaptureRequest capture;
};
BOOST_DESCRIBE_STRUCT(StartCapture, (), (samples, sample_rate, capture))

struct StopCapture {
  static constexpr std::string_view kTag = "stop_capture";
};
BOOST_DESCRIBE_STRUCT(StopCapture, (), ())

struct Tile {
  // `first` and `spp` are doubles, as in the viewport of the ui state, so a view may start between
  // two samples or have a fractional scale.
  static constexpr std::string_view kTag = "tile";
  std::uint32_t id = 0;
  double first = 0;
  double spp = 0;
  std::uint32_t width = 0;
  std::vector<std::uint16_t> channels;
  bool generator = false;
  // Sample 0 is a real position, so an absent limit has to be none and not 0.
  std::optional<std::int64_t> replay_until;
  // Generator rows after the rows of `channels`, in the same frame: one
  // request for a view of capture and generation rows.
  std::vector<std::uint16_t> generator_channels;
};
BOOST_DESCRIBE_STRUCT(Tile, (), (id, first, spp, width, channels, generator, replay_until, generator_channels))

struct VacTile {
  // Describes its view with the same first, spp and width as Tile, but takes its data from
  // `vac_id` within `instance_id`. The two ids differ in width and sign, so they cannot be swapped
  // without a conversion.
  static constexpr std::string_view kTag = "vac_tile";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::int64_t vac_id = 0;
  double first = 0;
  double spp = 0;
  std::uint32_t width = 0;
};
BOOST_DESCRIBE_STRUCT(VacTile, (), (id, instance_id, vac_id, first, spp, width))

struct Vacs {
  static constexpr std::string_view kTag = "vacs";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(Vacs, (), (id, instance_id))

struct NextTransition {
  static constexpr std::string_view kTag = "next_transition";
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
  std::int64_t from = 0;
  // Signed, so that a negative, a zero and a positive value can be told apart; 0 is what a message
  // without the key gets.
  std::int8_t dir = 0;
  // Channel numbers of capture rows and generator rows overlap. This flag says which of the two
  // sets `channel` belongs to, and false means the capture rows; other requests with a `generator`
  // member use it alike.
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(NextTransition, (), (id, channel, from, dir, generator))

struct SyncScripts {
  static constexpr std::string_view kTag = "sync_scripts";
};
BOOST_DESCRIBE_STRUCT(SyncScripts, (), ())

struct OnlineScripts {
  static constexpr std::string_view kTag = "online_scripts";
  std::uint32_t id = 0;
  bool refresh = false;
};
BOOST_DESCRIBE_STRUCT(OnlineScripts, (), (id, refresh))

struct ScriptDetails {
  // A script is named by file name or by url. The type lets both or neither through, so the choice
  // between them is up to the handler.
  static constexpr std::string_view kTag = "script_details";
  std::uint32_t id = 0;
  std::optional<std::string> file_name;
  std::optional<std::string> url;
};
BOOST_DESCRIBE_STRUCT(ScriptDetails, (), (id, file_name, url))

struct InstallScripts {
  static constexpr std::string_view kTag = "install_scripts";
  std::uint32_t id = 0;
  std::vector<std::string> urls;
  // Off by default: replacing scripts that were modified has to be asked for.
  bool overwrite_modified = false;
};
BOOST_DESCRIBE_STRUCT(InstallScripts, (), (id, urls, overwrite_modified))

struct DeleteScripts {
  static constexpr std::string_view kTag = "delete_scripts";
  std::uint32_t id = 0;
  std::vector<std::string> file_names;
};
BOOST_DESCRIBE_STRUCT(DeleteScripts, (), (id, file_names))

struct RenameScript {
  // The present name comes first and the new one second, as in DuplicateScript. Both are strings,
  // so an array with the two swapped still reads without an error and means the opposite.
  static constexpr std::string_view kTag = "rename_script";
  std::uint32_t id = 0;
  std::string file_name;
  std::string new_file_name;
};
BOOST_DESCRIBE_STRUCT(RenameScript, (), (id, file_name, new_file_name))

struct DuplicateScript {
  static constexpr std::string_view kTag = "duplicate_script";
  std::uint32_t id = 0;
  std::string file_name;
  std::string new_file_name;
};
BOOST_DESCRIBE_STRUCT(DuplicateScript, (), (id, file_name, new_file_name))

struct ImportScript {
  // Brings the script's text in the message itself, whereas ImportScriptUrl gives an address and
  // no file name.
  static constexpr std::string_view kTag = "import_script";
  std::uint32_t id = 0;
  std::string file_name;
  std::string source;
};
BOOST_DESCRIBE_STRUCT(ImportScript, (), (id, file_name, source))

struct ImportScriptUrl {
  static constexpr std::string_view kTag = "import_script_url";
  std::uint32_t id = 0;
  std::string url;
};
BOOST_DESCRIBE_STRUCT(ImportScriptUrl, (), (id, url))

struct CreateScript {
  // Five strings follow each other in the array form, so no type check notices when two of them
  // change places. Keep the order of the description in step with the clients.
  static constexpr std::string_view kTag = "create_script";
  std::uint32_t id = 0;
  std::string file_name;
  std::string name;
  std::string author;
  std::string author_url;
  std::string description;
  ScriptCaps capabilities;
};
BOOST_DESCRIBE_STRUCT(CreateScript, (), (id, file_name, name, author, author_url, description, capabilities))

struct OpenScriptInEditor {
  static constexpr std::string_view kTag = "open_script_in_editor";
  std::uint32_t id = 0;
  std::string file_name;
  // None leaves the choice of the editor to the receiving side.
  std::optional<std::string> editor;
};
BOOST_DESCRIBE_STRUCT(OpenScriptInEditor, (), (id, file_name, editor))

struct ScriptUsage {
  static constexpr std::string_view kTag = "script_usage";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(ScriptUsage, (), (id))

struct SetScriptFileAccess {
  static constexpr std::string_view kTag = "set_script_file_access";
  std::uint32_t id = 0;
  std::string file_name;
  // Starts as false, so a message that leaves the key out asks for the access to be off, not on.
  bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(SetScriptFileAccess, (), (id, file_name, enabled))

struct SetScriptsDir {
  static constexpr std::string_view kTag = "set_scripts_dir";
  std::uint32_t id = 0;
  std::string path;
};
BOOST_DESCRIBE_STRUCT(SetScriptsDir, (), (id, path))

struct ScriptGui {
  // PatternGui and BuilderGui have the same four members in the same order; the tag alone tells
  // which role of script is meant. A change to one of the three usually belongs in the others too.
  static constexpr std::string_view kTag = "script_gui";
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(ScriptGui, (), (id, file_name, page, values))

struct AddDecoder {
  // Has no instance id, since the workspace hands that out when the decoder is added (compare
  // take_decoder_id in restores.cpp). The requests that follow refer to the decoder by that id.
  static constexpr std::string_view kTag = "add_decoder";
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(AddDecoder, (), (id, file_name, values))

struct RemoveDecoder {
  static constexpr std::string_view kTag = "remove_decoder";
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(RemoveDecoder, (), (instance_id))

struct RelaunchDecoder {
  // Names the decoder by `instance_id` and carries no `id`, as RemoveDecoder and StopDecoder do
  // too.
  static constexpr std::string_view kTag = "relaunch_decoder";
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(RelaunchDecoder, (), (instance_id))

struct StopDecoder {
  static constexpr std::string_view kTag = "stop_decoder";
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(StopDecoder, (), (instance_id))

struct DecoderConfig {
  static constexpr std::string_view kTag = "decoder_config";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(DecoderConfig, (), (id, instance_id))

struct UpdateDecoder {
  // `id` and `instance_id` have the same type and stand side by side, so the compiler does not
  // catch a mix-up. The first belongs to the request, the second picks the decoder.
  static constexpr std::string_view kTag = "update_decoder";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(UpdateDecoder, (), (id, instance_id, values))

struct PatternGui {
  static constexpr std::string_view kTag = "pattern_gui";
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(PatternGui, (), (id, file_name, page, values))

struct AddPattern {
  static constexpr std::string_view kTag = "add_pattern";
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(AddPattern, (), (id, file_name, values))

struct PatternConfig {
  // The pattern requests have no instance id because a workspace holds a single pattern generator,
  // where decoders and builders come in lists.
  static constexpr std::string_view kTag = "pattern_config";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(PatternConfig, (), (id))

struct UpdatePattern {
  static constexpr std::string_view kTag = "update_pattern";
  std::uint32_t id = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(UpdatePattern, (), (id, values))

struct RemovePattern {
  static constexpr std::string_view kTag = "remove_pattern";
};
BOOST_DESCRIBE_STRUCT(RemovePattern, (), ())

struct SetPatternEnabled {
  // Switches the generator without removing it, so its settings need not be sent again;
  // RemovePattern is the request that takes it away.
  static constexpr std::string_view kTag = "set_pattern_enabled";
  bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(SetPatternEnabled, (), (enabled))

struct PreviewPattern {
  static constexpr std::string_view kTag = "preview_pattern";
};
BOOST_DESCRIBE_STRUCT(PreviewPattern, (), ())

struct ResumePattern {
  static constexpr std::string_view kTag = "resume_pattern";
};
BOOST_DESCRIBE_STRUCT(ResumePattern, (), ())

struct SetGenerateOnTrigger {
  static constexpr std::string_view kTag = "set_generate_on_trigger";
  bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(SetGenerateOnTrigger, (), (enabled))

struct SetGenerationLayout {
  // `samples` is signed and may arrive negative. When a load restores this layout,
  // restore_builders turns a negative count into 0; the message itself does no such thing.
  static constexpr std::string_view kTag = "set_generation_layout";
  std::int64_t samples = 0;
  std::uint64_t sample_rate = 0;
};
BOOST_DESCRIBE_STRUCT(SetGenerationLayout, (), (samples, sample_rate))

struct FillGenerationChannel {
  static constexpr std::string_view kTag = "fill_generation_channel";
  std::uint16_t channel = 0;
  std::string source;
};
BOOST_DESCRIBE_STRUCT(FillGenerationChannel, (), (channel, source))

struct BuilderGui {
  static constexpr std::string_view kTag = "builder_gui";
  std::uint32_t id = 0;
  std::string file_name;
  std::uint32_t page = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(BuilderGui, (), (id, file_name, page, values))

struct AddBuilder {
  // Several builders can exist at once, so the later requests about one, such as UpdateBuilder or
  // RebuildBuilder, carry an instance id where the pattern requests carry none.
  static constexpr std::string_view kTag = "add_builder";
  std::uint32_t id = 0;
  std::string file_name;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(AddBuilder, (), (id, file_name, values))

struct BuilderConfig {
  static constexpr std::string_view kTag = "builder_config";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(BuilderConfig, (), (id, instance_id))

struct UpdateBuilder {
  static constexpr std::string_view kTag = "update_builder";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::vector<GuiValue> values;
};
BOOST_DESCRIBE_STRUCT(UpdateBuilder, (), (id, instance_id, values))

struct RemoveBuilder {
  static constexpr std::string_view kTag = "remove_builder";
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(RemoveBuilder, (), (instance_id))

struct RebuildBuilder {
  static constexpr std::string_view kTag = "rebuild_builder";
  std::uint32_t instance_id = 0;
};
BOOST_DESCRIBE_STRUCT(RebuildBuilder, (), (instance_id))

struct DetectBaud {
  static constexpr std::string_view kTag = "detect_baud";
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
};
BOOST_DESCRIBE_STRUCT(DetectBaud, (), (id, channel))

struct Items {
  // The range and the minimum length are signed 64-bit sample numbers, and nothing here requires
  // `from` to lie before `to`. The points are left out unless with_points is set.
  static constexpr std::string_view kTag = "items";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t min_len = 0;
  bool with_points = false;
};
BOOST_DESCRIBE_STRUCT(Items, (), (id, instance_id, from, to, min_len, with_points))

struct HexPage {
  // Pages by position: offset 200 with count 100 covers entries 200 to 299. The default count of 0
  // asks for an empty page.
  static constexpr std::string_view kTag = "hex_page";
  std::uint32_t id = 0;
  std::uint32_t instance_id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};
BOOST_DESCRIBE_STRUCT(HexPage, (), (id, instance_id, offset, count))

struct PacketPage {
  static constexpr std::string_view kTag = "packet_page";
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  RowFilter filter;
};
BOOST_DESCRIBE_STRUCT(PacketPage, (), (id, offset, count, filter))

struct PacketGroups {
  // Uses the same RowFilter type as PacketPage and ItemsPage, so a client can send one filter to
  // all three and get groups and pages over the same choice of rows.
  static constexpr std::string_view kTag = "packet_groups";
  std::uint32_t id = 0;
  RowFilter filter;
};
BOOST_DESCRIBE_STRUCT(PacketGroups, (), (id, filter))

struct ItemsPage {
  static constexpr std::string_view kTag = "items_page";
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  // Lists what to leave out and not what to show, so an empty list hides nothing and an instance
  // added later is visible without the client naming it.
  std::vector<std::uint32_t> hidden;
  RowFilter filter;
};
BOOST_DESCRIBE_STRUCT(ItemsPage, (), (id, offset, count, hidden, filter))

struct HexPageMerged {
  // Takes no `instance_id`, unlike HexPage, as it covers the instances together; `hidden` narrows
  // them down.
  static constexpr std::string_view kTag = "hex_page_merged";
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
  std::vector<std::uint32_t> hidden;
};
BOOST_DESCRIBE_STRUCT(HexPageMerged, (), (id, offset, count, hidden))

struct HexFind {
  // `pattern` holds raw byte values, so a search is not limited to text and may contain zeros.
  // `from` is 64 bits wide although the page requests use 32-bit offsets, so convert with care
  // between the two.
  static constexpr std::string_view kTag = "hex_find";
  std::uint32_t id = 0;
  std::vector<std::uint8_t> pattern;
  std::uint64_t from = 0;
  bool backwards = false;
  std::vector<std::uint32_t> hidden;
};
BOOST_DESCRIBE_STRUCT(HexFind, (), (id, pattern, from, backwards, hidden))

struct AddMarker {
  static constexpr std::string_view kTag = "add_marker";
  std::uint32_t id = 0;
  std::int64_t sample = 0;
};
BOOST_DESCRIBE_STRUCT(AddMarker, (), (id, sample))

struct MoveMarker {
  // The marker must exist already, as it is named by its id; AddMarker has no such member because
  // the id is not known before the marker is made.
  static constexpr std::string_view kTag = "move_marker";
  std::uint32_t marker_id = 0;
  std::int64_t sample = 0;
};
BOOST_DESCRIBE_STRUCT(MoveMarker, (), (marker_id, sample))

struct MoveMeasure {
  // Gives both ends as samples where AddMeasure names two markers. `channel` is optional because 0
  // is a real channel, so none has to stand for a move that gives no channel.
  static constexpr std::string_view kTag = "move_measure";
  std::uint32_t measure_id = 0;
  std::int64_t sample_a = 0;
  std::int64_t sample_b = 0;
  std::optional<std::uint16_t> channel;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(MoveMeasure, (), (measure_id, sample_a, sample_b, channel, generator))

struct RemoveMarker {
  static constexpr std::string_view kTag = "remove_marker";
  std::uint32_t marker_id = 0;
};
BOOST_DESCRIBE_STRUCT(RemoveMarker, (), (marker_id))

struct AddMeasure {
  // The ends are marker ids, not samples, and one of them may be the trigger marker's id. The
  // markers have to exist first: a measure that refers to a missing one has nothing to span.
  static constexpr std::string_view kTag = "add_measure";
  std::uint32_t id = 0;
  std::string kind;
  std::uint16_t channel = 0;
  std::uint32_t marker_a = 0;
  std::uint32_t marker_b = 0;
  std::vector<std::string> kinds;
  // A precision of 0 is a value of its own, so a client without a preference sends none.
  std::optional<std::uint8_t> time_precision;
  std::optional<std::uint8_t> freq_precision;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(AddMeasure, (), (id, kind, channel, marker_a, marker_b, kinds, time_precision, freq_precision, generator))

struct SetMeasureKinds {
  // Carries a whole list of kinds in the client's order, not a single kind to add or take away.
  static constexpr std::string_view kTag = "set_measure_kinds";
  std::uint32_t measure_id = 0;
  std::vector<std::string> kinds;
  std::optional<std::uint8_t> time_precision;
  std::optional<std::uint8_t> freq_precision;
};
BOOST_DESCRIBE_STRUCT(SetMeasureKinds, (), (measure_id, kinds, time_precision, freq_precision))

struct RemoveMeasure {
  static constexpr std::string_view kTag = "remove_measure";
  std::uint32_t measure_id = 0;
};
BOOST_DESCRIBE_STRUCT(RemoveMeasure, (), (measure_id))

struct ClearMeasures {
  // Separate from ClearAnnotations, so that measures can be cleared without asking for the markers
  // to go as well.
  static constexpr std::string_view kTag = "clear_measures";
};
BOOST_DESCRIBE_STRUCT(ClearMeasures, (), ())

struct ClearAnnotations {
  static constexpr std::string_view kTag = "clear_annotations";
};
BOOST_DESCRIBE_STRUCT(ClearAnnotations, (), ())

struct StartOverlay {
  // No overlay request names an overlay, so there can be one at a time to which drawing, undo,
  // apply and discard refer.
  static constexpr std::string_view kTag = "start_overlay";
};
BOOST_DESCRIBE_STRUCT(StartOverlay, (), ())

struct DiscardOverlay {
  static constexpr std::string_view kTag = "discard_overlay";
};
BOOST_DESCRIBE_STRUCT(DiscardOverlay, (), ())

struct ApplyOverlay {
  static constexpr std::string_view kTag = "apply_overlay";
};
BOOST_DESCRIBE_STRUCT(ApplyOverlay, (), ())

struct OverlayDraw {
  static constexpr std::string_view kTag = "overlay_draw";
  std::uint16_t channel = 0;
  std::int64_t start_sample = 0;
  std::int64_t end_sample = 0;
  // Text and not a bool, so the type does not restrict it to two values; an unknown word has to be
  // caught by the handler.
  std::string level;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(OverlayDraw, (), (channel, start_sample, end_sample, level, generator))

struct OverlayMoveEdge {
  // The edge is named by its index on the channel. An edit that adds or removes an edge before it
  // shifts the index, so clients have to count from the current state.
  static constexpr std::string_view kTag = "overlay_move_edge";
  std::uint16_t channel = 0;
  std::uint32_t index = 0;
  std::int64_t sample = 0;
  bool shift_right = false;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(OverlayMoveEdge, (), (channel, index, sample, shift_right, generator))

struct OverlayUndo {
  static constexpr std::string_view kTag = "overlay_undo";
};
BOOST_DESCRIBE_STRUCT(OverlayUndo, (), ())

struct OverlayRedo {
  static constexpr std::string_view kTag = "overlay_redo";
};
BOOST_DESCRIBE_STRUCT(OverlayRedo, (), ())

struct Transitions {
  static constexpr std::string_view kTag = "transitions";
  std::uint32_t id = 0;
  std::uint16_t channel = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  // None means the client sets no limit, which differs from a limit of 0.
  std::optional<std::uint32_t> max;
  bool generator = false;
};
BOOST_DESCRIBE_STRUCT(Transitions, (), (id, channel, from, to, max, generator))

struct DeviceCapabilities {
  static constexpr std::string_view kTag = "device_capabilities";
  std::uint32_t id = 0;
  std::string device;
};
BOOST_DESCRIBE_STRUCT(DeviceCapabilities, (), (id, device))

struct ListDevices {
  static constexpr std::string_view kTag = "list_devices";
  std::uint32_t id = 0;
};
BOOST_DESCRIBE_STRUCT(ListDevices, (), (id))

struct SetDeviceSerial {
  // As with RenameScript, the present value comes before the new one and both are strings, so the
  // order is all that keeps them apart in the array form.
  static constexpr std::string_view kTag = "set_device_serial";
  std::uint32_t id = 0;
  std::string serial;
  std::string new_serial;
};
BOOST_DESCRIBE_STRUCT(SetDeviceSerial, (), (id, serial, new_serial))

struct FtdiReset {
  // `groups` is a list, so one request can address several groups at once, and an empty list is
  // possible. `held` is false unless it is sent.
  static constexpr std::string_view kTag = "ftdi_reset";
  std::uint32_t id = 0;
  std::string serial;
  std::vector<std::uint8_t> groups;
  bool held = false;
};
BOOST_DESCRIBE_STRUCT(FtdiReset, (), (id, serial, groups, held))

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
// Stops the build when a kind is added or removed without a look at this number and the table that
// goes with it. It checks the count alone: swapping two alternatives still gives 95 but changes
// their indexes, which run from 0 for OpenWorkspace to 94 for FtdiReset.
static_assert(kClientMsgKinds == 95);

}  // namespace quarvel::protocol
