// The workspace's pattern-generator slot: attaching and removing the
// generator, its configuration, the generate-on-trigger switch and the
// device generator it last ran on. Each change marks the workspace dirty;
// none broadcasts (the caller sends the message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/server_msg_script.h"
#include "workspace/script_instances.h"
#include "workspace/workspace.h"

namespace quarvel::pattern {

// Restores and attaches: the generator made from the definition.
void set_pattern(Workspace& ws, std::string_view file_name, InstanceDefinition def);
void set_pattern_enabled(Workspace& ws, bool enabled);
void remove_pattern(Workspace& ws);
void set_generate_on_trigger(Workspace& ws, bool enabled);
// The attached generator's form as `script_gui`, or the refusal.
server_msg::ScriptGui pattern_config(const Workspace& ws, uint32_t request_id);
// (file name, script text) of the attached generator.
std::optional<std::pair<std::string, std::string>> pattern_script(const Workspace& ws);
// The most recent device generation is paused on the device.
bool pattern_paused(const Workspace& ws);
std::string pattern_generator_message(const Workspace& ws);
// Restarts it; the outcome goes to the workspace log.
void resume_pattern(Workspace& ws);

}  // namespace quarvel::pattern
