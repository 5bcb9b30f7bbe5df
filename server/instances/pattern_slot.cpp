/*
 * Edits and reads the one pattern generator a workspace can hold. The readers work on the copy
 * that pattern_generator() returns, so moving strings out of it leaves the attachment whole.
 * Whether generation is paused is not stored there but asked of the link of the last device run,
 * and pattern_generator_message joins the two.
 */
#include "instances/pattern_slot.h"

#include <algorithm>

#include <fmt/format.h>

#include "workspace/ws_messages.h"

namespace quarvel::pattern {

// Sets neither the enabled nor the pausable flag: a replacement keeps those of the generator
// before it, and a first attachment starts enabled and not pausable.
void set_pattern(Workspace& ws, std::string_view file_name, InstanceDefinition def) {
  ws.mark_dirty();
  PatternGeneratorAttachment p;
  p.file_name = std::string(file_name);
  p.name = std::move(def.name);
  p.source = std::move(def.source);
  p.gui = std::move(def.gui);
  p.file_paths_held = def.file_paths_held;
  // Copied because p is moved away before the log line needs the name.
  const std::string name = p.name;
  ws.scripts().attach_pattern(std::move(p));
  ws.log(fmt::format("pattern generator: {} attached", name));
}

void set_pattern_enabled(Workspace& ws, bool enabled) {
  ws.scripts().set_pattern_enabled(enabled);
  ws.mark_dirty();
}

void remove_pattern(Workspace& ws) {
  // Removing from an empty slot changes nothing, so the workspace is not marked and nothing is
  // logged.
  if (!ws.scripts().remove_pattern()) return;
  ws.mark_dirty();
  ws.log("pattern generator: removed");
}

void set_generate_on_trigger(Workspace& ws, bool enabled) {
  ws.config().set_generate_on_trigger(enabled);
  ws.mark_dirty();
}

server_msg::ScriptGui pattern_config(const Workspace& ws, uint32_t request_id) {
  server_msg::ScriptGui msg{request_id, 1, 0, {}, std::nullopt, {}};
  std::optional<PatternGeneratorAttachment> p = ws.scripts().pattern_generator();
  if (!p) {
    msg.error = "no pattern generator attached";
    return msg;
  }
  // The count is the highest page id plus one: items on pages 0 and 2 give 3 pages, and an empty
  // form gives 1. Items of all pages go out together.
  int32_t last = 0;
  for (const auto& i : p->gui) last = std::max(last, i.page_id);
  msg.n_pages = static_cast<uint32_t>(last) + 1;
  msg.items = std::move(p->gui);
  return msg;
}

std::optional<std::pair<std::string, std::string>> pattern_script(const Workspace& ws) {
  std::optional<PatternGeneratorAttachment> p = ws.scripts().pattern_generator();
  if (!p) return std::nullopt;
  return std::pair{std::move(p->file_name), std::move(p->source)};
}

bool pattern_paused(const Workspace& ws) {
  const auto link = ws.scripts().device_generator();
  // No device run so far counts as not paused.
  return link && link->paused();
}

std::string pattern_generator_message(const Workspace& ws) {
  // Asked of the device first, with no lock of the workspace held.
  const bool paused = pattern_paused(ws);
  return quarvel::pattern_generator_message(ws.scripts().pattern_generator(), paused,
                                            ws.config().generate_on_trigger());
}

void resume_pattern(Workspace& ws) {
  const auto link = ws.scripts().device_generator();
  if (!link) {
    ws.log("pattern generator: nothing to resume (no generation running)");
    return;
  }
  // restart returns a text only when it failed.
  if (auto failed = link->restart()) ws.log(fmt::format("pattern generator: resume failed ({})", *failed));
  else ws.log("pattern generator: generation resumed");
}

}  // namespace quarvel::pattern
