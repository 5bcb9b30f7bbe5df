// A workspace's decoder instances: configured uses of decoder scripts of the
// library, each with its form values, its own output and a worker thread of
// the workspace's gate that decodes the capture as it grows, plus a ticker
// that reports progress while a step runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "model/gui_item.h"
#include "model/gui_value.h"
#include "model/script_context.h"
#include "protocol/server_msg_script.h"
#include "workspace/workspace.h"

namespace quarvel::decoders {

// A library script's text. Names with separators, "..", a leading dot,
// a drive letter, NUL or control characters never reach the disk.
Result<std::string, std::string> read_script_source(const std::filesystem::path& library_dir,
                                                    std::string_view file_name);

// `script_gui`: pages 0 to `page` drawn, all but the last evaluated.
server_msg::ScriptGui gui_job(uint32_t request_id, const std::filesystem::path& library_dir,
                              const std::string& file_name, uint32_t page, const std::vector<GuiValue>& values,
                              const ScriptContext& context, bool file_access);

struct InstanceConfig {
  std::string name;
  std::vector<GuiItem> gui;
  std::string source;
  // The values came from a workspace file: its file paths wait for the user (ScriptContext::file_paths_held).
  bool file_paths_held = false;
};
// The full evaluation with the user's values; the error or refusal text.
Result<InstanceConfig, std::string> instantiate_job(const std::filesystem::path& library_dir,
                                                    const std::string& file_name, const ScriptContext& context,
                                                    const std::vector<GuiValue>& values, bool file_access);

// A user's add changes the workspace; a restore during a load does not, the
// load says when it is done.
enum class AddOrigin { user, restore };
// The new instance's id; refused with too_many_decoders_text() when the
// workspace holds kMaxDecoderInstances.
Result<uint32_t, std::string> add_decoder_instance(const WorkspaceRef& ws, const std::filesystem::path& library_dir,
                                                   const std::string& file_name, InstanceConfig config,
                                                   AddOrigin origin = AddOrigin::user);
// Starts the worker of every instance in the list, as add_decoder does for
// one: for a copy made by Workspace::duplicate.
void launch_all(const WorkspaceRef& ws, const std::filesystem::path& library_dir);
// The instance with `id` is replaced by a new one (same id, new output and
// threads) at the end of the list.
void update_decoder_instance(const WorkspaceRef& ws, const std::filesystem::path& library_dir, uint32_t id,
                             const std::string& file_name, InstanceConfig config);
// (file name, source) of the instance.
std::optional<std::pair<std::string, std::string>> decoder_script(const Workspace& ws, uint32_t id);
void remove_decoder(Workspace& ws, uint32_t id);
void stop_decoder(Workspace& ws, uint32_t id);
void relaunch_decoder(Workspace& ws, uint32_t id);
// The stored form, without running the script.
server_msg::ScriptGui decoder_config(const Workspace& ws, uint32_t request_id, uint32_t id);

// Whether the text defines the demo-signal entry point.
bool defines_demo_builder(std::string_view source);

}  // namespace quarvel::decoders
