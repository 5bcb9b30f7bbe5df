// The pattern generator's script jobs: a page of its form, its check against
// the user's values before it is attached, and the device generation a
// capture start hands to the device's driver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "hw/driver/capture_start.h"
#include "model/gui_value.h"
#include "model/script_context.h"
#include "protocol/server_msg_script.h"
#include "script/pattern/pattern_device.h"
#include "workspace/script_instances.h"
#include "workspace/workspace.h"

namespace quarvel::pattern {

// `script_gui` of one page of a pattern generator's form.
server_msg::ScriptGui gui_job(uint32_t request_id, const std::filesystem::path& library_dir,
                              const std::string& file_name, uint32_t page, const std::vector<GuiValue>& values,
                              const ScriptContext& context, bool file_access);

// Whether the text defines the pattern generator's entry point.
bool defines_pattern_generator(std::string_view source);

// The full form evaluation with the user's values, then the entry-point test;
// the error, refusal or "{} has no pattern generator (on_pattern_generate)".
Result<InstanceDefinition, std::string> instantiate_job(const std::filesystem::path& library_dir,
                                                        const std::string& file_name,
                                                        const ScriptContext& context,
                                                        const std::vector<GuiValue>& values, bool file_access);

// What a device generation runs: a copy of the attached generator as the
// capture start found it.
struct DeviceGeneration {
  std::string file_name;
  std::string name;
  std::string source;
  std::vector<GuiItem> gui;
  ScriptContext context;
  std::filesystem::path library_dir;
  WorkspaceRef ws;
};

// Runs the script against the device's generator on the caller's thread
// (the driver's generator thread) until it ends, `abort` is raised or the
// workspace closes; the outcome goes to the workspace log.
void device_generation_job(const DeviceGeneration& job, std::unique_ptr<script::PatternGenerator> generator,
                           std::stop_token abort);

// The driver's job of the workspace's attached, enabled generator; none
// without one.
std::optional<hw::PatternJob> device_job_of(const WorkspaceRef& ws);

}  // namespace quarvel::pattern
