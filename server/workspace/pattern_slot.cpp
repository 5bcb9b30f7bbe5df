// The workspace's pattern-generator slot: removing it, its configuration,
// the generate-on-trigger switch and the device generator it last ran on.
#include <algorithm>

#include <fmt/format.h>

#include "workspace/workspace.h"
#include "workspace/ws_messages.h"

namespace quarvel {

// With nothing attached, the file is neither marked changed nor logged.
void Workspace::remove_pattern() {
  if (!scripts_.remove_pattern()) return;
  mark_dirty();
  log("pattern generator: removed");
}

void Workspace::set_generate_on_trigger(bool enabled) {
  config_.set_generate_on_trigger(enabled);
  mark_dirty();
}

server_msg::ScriptGui Workspace::pattern_config(uint32_t request_id) const {
  server_msg::ScriptGui msg{request_id, 1, 0, {}, std::nullopt, {}};
  std::optional<PatternGeneratorAttachment> p = scripts_.pattern_generator();
  if (!p) {
    msg.error = "no pattern generator attached";
    return msg;
  }
  // The page count follows from the highest page_id, not from the number of items: ids 0 and 2
  // give 3 pages, and an empty list gives 1.
  int32_t last = 0;
  for (const auto& i : p->gui) last = std::max(last, i.page_id);
  msg.n_pages = static_cast<uint32_t>(last) + 1;
  msg.items = std::move(p->gui);
  return msg;
}

std::optional<std::pair<std::string, std::string>> Workspace::pattern_script() const {
  std::optional<PatternGeneratorAttachment> p = scripts_.pattern_generator();
  if (!p) return std::nullopt;
  // p is a local object, so its strings can be moved out instead of copied.
  return std::pair{std::move(p->file_name), std::move(p->source)};
}

// Without a device generator the answer is false, so "not paused" does not mean that one is
// running.
bool Workspace::pattern_paused() const {
  const auto link = scripts_.device_generator();
  return link && link->paused();
}

std::string Workspace::pattern_generator_message() const {
  // Asked of the device first, with no lock of the workspace held.
  const bool paused = pattern_paused();
  return quarvel::pattern_generator_message(scripts_.pattern_generator(), paused, config_.generate_on_trigger());
}

// Works on the device generator last used, not on the attached script, so an attachment that has
// not run leaves nothing to resume.
void Workspace::resume_pattern() {
  const auto link = scripts_.device_generator();
  if (!link) {
    log("pattern generator: nothing to resume (no generation running)");
    return;
  }
  // restart() returns a value on failure: the text of what went wrong. An empty result means that
  // it resumed.
  if (auto failed = link->restart()) log(fmt::format("pattern generator: resume failed ({})", *failed));
  else log("pattern generator: generation resumed");
}

}  // namespace quarvel
