// Re-creating a signal builder from its library file and form values: what
// add_builder checks before it attaches one and what a load restores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/gui_value.h"
#include "model/script_context.h"
#include "workspace/script_instances.h"

namespace quarvel::builders {

// The full form evaluation with the values given, after a plain look at the
// text for on_build_signals (before any of it runs): the name the script set
// (else its header's NAME), the evaluated form and the text, or why not.
Result<InstanceDefinition, std::string> instantiate_job(const std::filesystem::path& library_dir,
                                                        const std::string& file_name,
                                                        const ScriptContext& context,
                                                        const std::vector<GuiValue>& values, bool file_access);

}  // namespace quarvel::builders
