// The scripts' file functions (file_system_open and its five companions) on
// an API object, bound to one run: a fresh table of open files per
// registration, released with the run's frame.
#pragma once

#include <functional>
#include <string>

#include "core/result.h"
#include "script/engine/engine.h"

namespace quarvel::script {

class GuiDescription;

// What the file functions see of the run they are registered for.
struct FileSystemRun {
  // The run's form as it is at the time of a call; null for none.
  std::function<const GuiDescription*()> form;
  std::string script_file_name;
  // The run's console: `add` appends (dropping beyond the run's limit),
  // `holds` tells whether the console already holds the text.
  std::function<void(std::string)> add;
  std::function<bool(const std::string&)> holds;
};

// Direct access follows the form's access_granted flag.
Result<void, std::string> register_file_system_api(engine::Frame& f, engine::Value& api, FileSystemRun run);

}  // namespace quarvel::script
