// The GUI functions of the API object: the form builders of a GUI
// evaluation, and the value functions that decoder runs share.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "script/engine/engine.h"
#include "script/gui/gui_description.h"

namespace quarvel::script {

using DescriptionRef = std::function<GuiDescription&()>;

Result<void, std::string> register_form_builders(engine::Frame& f, engine::Value& api, DescriptionRef desc);

// gui_get_value and gui_set_hidden_field; their error lines go to `log`.
Result<void, std::string> register_gui_value_functions(engine::Frame& f, engine::Value& api, DescriptionRef desc,
                                                       std::function<void(std::string)> log);

engine::Value gui_value_to_js(engine::Frame& f, const GuiItemValue& v);

}  // namespace quarvel::script
