// The script jobs that re-create a configured script from its file and saved
// form values (a decoder, the pattern generator, a signal builder), and the
// header reader that tells a script's version. The script engine and the
// script library provide them; a build without them restores no script.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/gui_item.h"
#include "model/gui_value.h"
#include "model/script_context.h"

namespace quarvel {

// A demo-signal script the workspace runs when a demo capture starts.
struct DemoBuilderInstance {
  std::string file_name;
  std::string name;
  std::string source;
  std::vector<GuiItem> values;
  bool file_paths_held = false;  // its decoder's (DecoderInstance::file_paths_held)
};

enum class ScriptRole { decoder, pattern, builder };

// What an instantiation gives: the name the script set (else its header's
// NAME, else the file name), its evaluated form and the script text used.
struct InstanceDefinition {
  std::string name;
  std::vector<GuiItem> gui;
  std::string source;
  // Evaluated with values from a workspace file: the paths of its file
  // elements wait for the user (ScriptContext::file_paths_held).
  bool file_paths_held = false;
};

class ScriptInstances {
 public:
  virtual ~ScriptInstances() = default;
  // Loads `file_name` from the library folder, evaluates its configuration
  // form with `values` applied and returns the definition, or the text of
  // why not (the script's own refusal included).
  virtual Result<InstanceDefinition, std::string> instantiate(ScriptRole role, const std::filesystem::path& library,
                                                              std::string_view file_name,
                                                              const ScriptContext& context,
                                                              const std::vector<GuiValue>& values) const = 0;
  // VERSION of the script's meta-information header; empty when it has none.
  virtual std::string script_version(std::string_view file_name, std::string_view source) const = 0;
};

inline constexpr const char* kNoScriptEngine = "the script engine is not available in this build";

}  // namespace quarvel
