// A script instance restored from a workspace file keeps the file's paths in
// its form but may not use them: the file chose them, not the user. These
// give the restore its context, and the one log line that says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/gui_item.h"
#include "model/gui_value.h"
#include "model/script_context.h"
#include "workspace/script_instances.h"
#include "workspace/workspace.h"

namespace quarvel::project {

// The context with its file paths held (ScriptContext::file_paths_held).
ScriptContext held_paths(ScriptContext context);

// The ids of the form's file elements that hold a path, in form order.
std::vector<std::string> restored_file_paths(const std::vector<GuiItem>& gui);

// One line in the workspace log when the form holds any path: `what` names
// the instance ("decoder \"UART\""), `settings` the form ("decoder's").
void log_held_paths(Workspace& ws, std::string_view what, std::string_view settings, const std::vector<GuiItem>& gui);

// Whether a form of `file_name` evaluated with `values` still shows a path
// that a held instance of the role was restored with: the instance's
// settings opened again, not yet submitted. Such an evaluation is held too.
bool form_shows_held_paths(const Workspace& ws, ScriptRole role, std::string_view file_name,
                           const std::vector<GuiValue>& values);

}  // namespace quarvel::project
