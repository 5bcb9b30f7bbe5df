// One page of a library script's configuration form, evaluated in a job: what
// the decoder, pattern-generator and signal-builder forms all answer with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/gui_value.h"
#include "model/script_context.h"
#include "protocol/server_msg.h"
#include "script/gui/gui_eval.h"

namespace quarvel::forms {

std::vector<script::GuiValueInput> gui_inputs(const std::vector<GuiValue>& values);

// The script_gui answer of one page; a script that cannot be read or run
// gives one page, no items and the failure text.
server_msg::ScriptGui page_job(script::GuiKind kind, uint32_t request_id, const std::filesystem::path& library_dir,
                               const std::string& file_name, uint32_t page, const std::vector<GuiValue>& values,
                               const ScriptContext& context, bool file_access);

// The whole form of `source` evaluated with the values given: the read or run
// failure, or the script's refusal, as the error.
Result<script::GuiEvalResult, std::string> evaluate_form(script::GuiKind kind, const std::string& source,
                                                         const std::filesystem::path& library_dir,
                                                         const std::string& file_name,
                                                         const std::vector<GuiValue>& values,
                                                         const ScriptContext& context, bool file_access);

}  // namespace quarvel::forms
