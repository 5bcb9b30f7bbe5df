/*
 * Marks script contexts as held and works out which form elements carry a restored path, meaning
 * file-load, file-save and directory elements with a value that isn't blank. restored_file_paths
 * makes that choice for both the log line and the form comparison. form_shows_held_paths picks the
 * held instances by role and script file name, then lets shows_any compare their forms with the
 * submitted values.
 */
#include "project/held_paths.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quarvel::project {

// Works on its own copy, so the caller's context keeps its flag.
ScriptContext held_paths(ScriptContext context) {
  context.file_paths_held = true;
  return context;
}

std::vector<std::string> restored_file_paths(const std::vector<GuiItem>& gui) {
  std::vector<std::string> ids;
  for (const GuiItem& item : gui)
    if ((item.item_type == GuiItemType::file_load || item.item_type == GuiItemType::file_save ||
         item.item_type == GuiItemType::directory) &&
        item.value.find_first_not_of(" \t\r\n") != std::string::npos)
      ids.push_back(item.id);
  return ids;
}

void log_held_paths(Workspace& ws, std::string_view what, std::string_view settings, const std::vector<GuiItem>& gui) {
  const std::vector<std::string> held = restored_file_paths(gui);
  if (held.empty()) return;
  ws.log(fmt::format("{}: the file paths of {} restored from the file are not used until they are chosen again in "
                     "the {} settings or the script is allowed file system access",
                     what, fmt::join(held, ", "), settings));
}

namespace {

bool shows_any(const std::vector<GuiItem>& restored, const std::vector<GuiValue>& values) {
  for (const std::string& id : restored_file_paths(restored)) {
    // The id came from this same list, so the search finds an item and `item` needs no end test.
    const auto item = std::find_if(restored.begin(), restored.end(), [&](const GuiItem& i) { return i.id == id; });
    // The text must match exactly: with "/a/x.bin" restored, a submitted "/a/y.bin" is a new
    // choice and doesn't count.
    for (const GuiValue& v : values)
      if (v.id == id && v.value == item->value) return true;
  }
  return false;
}

}  // namespace

bool form_shows_held_paths(const Workspace& ws, ScriptRole role, std::string_view file_name,
                           const std::vector<GuiValue>& values) {
  switch (role) {
    case ScriptRole::decoder:
      for (const DecoderInstance& d : ws.scripts().decoders())
        if (d.file_paths_held && d.file_name == file_name && shows_any(d.gui, values)) return true;
      return false;
    case ScriptRole::pattern: {
      // There is at most one pattern generator, so this role needs no loop.
      const std::optional<PatternGeneratorAttachment> p = ws.scripts().pattern_generator();
      return p && p->file_paths_held && p->file_name == file_name && shows_any(p->gui, values);
    }
    case ScriptRole::builder:
      for (const BuilderInstance& b : ws.generation().copy().builders)
        if (b.file_paths_held && b.file_name == file_name && shows_any(b.gui, values)) return true;
      return false;
  }
  return false;
}

}  // namespace quarvel::project
