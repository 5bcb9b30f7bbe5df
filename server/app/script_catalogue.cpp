/*
 * Polls the library folder on a background task and publishes the script list whenever a scan
 * differs from the one before. Each new list is first stored in the server state and then sent to
 * the clients as an event. Between scans the task sleeps on a wake-up object that other code can
 * poke, and it ends when the gate asks it to stop.
 */
#include "app/script_catalogue.h"

#include <chrono>
#include <optional>

#include "core/log.h"
#include "scriptlib/catalogue.h"
#include "app/server_replies.h"

namespace quarvel::app {
namespace {

bool same_info(const scriptlib::ScriptInfo& a, const scriptlib::ScriptInfo& b) {
  // Two absent origins are equal, one absent and one present are not; the fields are read only
  // when both exist.
  auto origin_eq = [](const std::optional<scriptlib::ScriptOrigin>& x, const std::optional<scriptlib::ScriptOrigin>& y) {
    if (x.has_value() != y.has_value()) return false;
    return !x || (x->url == y->url && x->version == y->version && x->modified == y->modified);
  };
  return a.file_name == b.file_name && a.name == b.name && a.version == b.version && a.author == b.author &&
         a.description == b.description && a.help_url == b.help_url && a.release_notes == b.release_notes &&
         origin_eq(a.origin, b.origin) && a.sha1 == b.sha1 && a.capabilities == b.capabilities &&
         a.file_access == b.file_access;
}

void watch(const std::shared_ptr<ServerState>& state, const std::filesystem::path& dir, const Gate::Pass& pass) {
  scriptlib::ScanCache cache;
  std::optional<std::vector<scriptlib::ScriptInfo>> previous;
  while (!pass.stop_requested()) {
    auto current = scriptlib::library::scan(dir, cache);
    // `previous` is empty on the first round, so the first scan is published even when the folder
    // holds no scripts.
    if (!previous || !same_scan(*previous, current)) {
      std::vector<LibraryScriptInfo> records;
      records.reserve(current.size());
      for (const auto& s : current) records.push_back(to_library_info(s));
      log_info("scripts: {} installed", records.size());
      // The list is copied here because the next line moves `records` away. Storing before sending
      // means a client reacting to the event finds the new list.
      state->scripts.with([&](auto& list) { list = records; });
      state->events.send(std::make_shared<const std::string>(scripts_message(*state, std::move(records))));
      previous = std::move(current);
    }
    state->catalogue_wake.wait(pass.token(), std::chrono::seconds(2));
  }
}

}  // namespace

LibraryScriptInfo to_library_info(const scriptlib::ScriptInfo& info) {
  LibraryScriptInfo out;
  out.file_name = info.file_name;
  out.name = info.name;
  out.version = info.version;
  out.author = info.author;
  out.description = info.description;
  out.help_url = info.help_url;
  out.capabilities = info.capabilities;
  if (info.origin) {
    out.origin_url = info.origin->url;
    out.modified = info.origin->modified;
  }
  out.file_access = info.file_access;
  return out;
}

// Compares position by position, so the same scripts in another order count as a change.
bool same_scan(const std::vector<scriptlib::ScriptInfo>& a, const std::vector<scriptlib::ScriptInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_info(a[i], b[i])) return false;
  return true;
}

void start_catalogue_watcher(std::shared_ptr<ServerState> state) {
  const std::filesystem::path dir = state->library_dir;
  // The gate reference and the folder are taken before `state` is moved into the task. The task's
  // own pointer then keeps the server state alive while it runs.
  Gate& gate = state->gate;
  gate.spawn("scripts", [state = std::move(state), dir](const Gate::Pass& pass) { watch(state, dir, pass); });
}

void notify_library_changed(ServerState& state) { state.catalogue_wake.poke(); }

}  // namespace quarvel::app
