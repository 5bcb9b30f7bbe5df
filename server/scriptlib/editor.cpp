/*
 * Opens a library script in an outside program and reports failure as text. Without a usable
 * request it tries the editor on PATH, then the configured one, then the desktop's opener; a
 * requested editor has to match one of the first two, or the call fails.
 */
#include "scriptlib/editor.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/text.h"
#include "platform/child_process.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;

// Compares resolved paths, so a link and its target count as the same program. A path that cannot
// be resolved matches nothing.
bool same_program(const fs::path& a, const fs::path& b) {
  std::error_code e1, e2;
  const fs::path ca = fs::weakly_canonical(a, e1), cb = fs::weakly_canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

}  // namespace

std::optional<fs::path> find_vscode() { return platform::find_on_path("code"); }

// A blank or non-UTF-8 value counts as unset. A relative value is looked up on PATH; an absolute
// one is returned without checking that it exists.
std::optional<fs::path> configured_editor() {
  const char* v = std::getenv("QUARVEL_EDITOR");
  if (!v || trim(v).empty() || !is_valid_utf8(v)) return std::nullopt;
  fs::path p(std::string(trim(v)));
  if (p.is_relative()) return platform::find_on_path(p.string());
  return p;
}

Result<void, std::string> spawn_editor(const fs::path& program, const fs::path& script) {
  if (auto failed = platform::spawn_unwaited(program, {fs::absolute(script).string()}))
    return err(fmt::format("{}: {}", program.string(), *failed));
  return {};
}

Result<void, std::string> open_in_vscode(const fs::path& script, std::optional<std::string_view> editor) {
  std::error_code ec;
  // symlink_status does not follow links, so a link is refused even if its target is a script.
  const fs::file_status st = fs::symlink_status(script, ec);
  if (ec || !fs::is_regular_file(st)) return err(fmt::format("{} does not exist", script.string()));
  const std::optional<fs::path> found = find_vscode();
  const std::optional<fs::path> configured = configured_editor();
  if (editor && !trim(*editor).empty()) {
    // Only an editor this machine already knows may be started for a client.
    const fs::path wanted(std::string(trim(*editor)));
    // Starts the path found here, not the client's string, which serves for comparison alone.
    if (found && same_program(wanted, *found)) return spawn_editor(*found, script);
    if (configured && same_program(wanted, *configured)) return spawn_editor(*configured, script);
    return err(fmt::format("{}: not an editor known on this machine", wanted.string()));
  }
  if (found) return spawn_editor(*found, script);
  if (configured) return spawn_editor(*configured, script);
  const std::optional<fs::path> opener = platform::find_on_path("xdg-open");
  if (!opener) return err(std::string("No such file or directory"));
  if (auto failed = platform::spawn_unwaited(*opener, {fs::absolute(script).string()})) return err(*failed);
  return {};
}

}  // namespace quarvel::scriptlib
