// The GUI evaluation run: a script draws its configuration form in a fresh
// runtime (10 s deadline), the given values are applied and its evaluate
// entry point may refuse them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/gui_item.h"
#include "model/script_context.h"
#include "script/gui_kind.h"

namespace quarvel::script {

struct GuiPageRequest {
  static constexpr uint32_t kValidate = 1;
  uint32_t mode = kValidate;  // 1: draw and evaluate every page; else show `page`
  uint32_t page = 0;
};

// One configured value the client sent.
struct GuiValueInput {
  std::string id;
  std::string value;
  std::optional<std::string> engineering_value;
};

struct GuiEvalRequest {
  std::string source;
  std::string file_name;
  ScriptContext context;
  bool file_access = false;
  GuiKind kind = GuiKind::decoder;
  GuiPageRequest request;
  std::vector<GuiValueInput> values;
  std::filesystem::path scripts_dir;
};

struct GuiEvalResult {
  std::vector<GuiItem> items;  // every drawn page, values applied
  std::string refusal;         // empty when the values were accepted
  std::vector<std::string> messages;
  std::optional<std::string> instance_name;
  uint32_t n_pages = 1;
  uint32_t page = 0;
  uint32_t refused_page = 0;
};

Result<GuiEvalResult, std::string> run_gui_eval(const GuiEvalRequest& request);

}  // namespace quarvel::script
