/*
 * Fetches the online script list, keeps it in the server state and brings the library folder up to
 * date with it. Every outcome, success or error, is broadcast to the clients as a JSON event. The
 * work runs as tasks on the server's gate, with the stop token handed down to the downloads so
 * that a shutdown can interrupt them. A shared flag admits one sync at a time, and the start-up
 * check chooses between a full sync and a list refresh.
 */
#include "app/script_sync.h"

#include "core/log.h"
#include "protocol/server_msg.h"
#include "scriptlib/catalogue.h"
#include "scriptlib/online_list.h"
#include "app/script_catalogue.h"
#include "app/server_replies.h"

namespace quarvel::app {
namespace {

void broadcast(ServerState& state, std::string text) {
  state.events.send(std::make_shared<const std::string>(std::move(text)));
}

OnlineScript from_library(const scriptlib::OnlineScript& s) {
  return {s.name, s.version, s.author, s.url, s.description, s.help_url, s.release_notes};
}

// Fields are matched by position, and the library's type takes the URL before the author, the
// reverse of the server's own type. Keep that order when adding a field.
scriptlib::OnlineScript to_library(const OnlineScript& s) {
  return {s.name, s.version, s.url, s.author, s.description, s.help_url, s.release_notes};
}

// Clients see "started", then the online list or its error from the fetch, then "offline" or
// "done" with the counts.
void run_sync(ServerState& state, const std::stop_token& stop) {
  send_script_sync(state, ScriptSyncStatus::started);
  std::string error;
  auto list = fetch_online_catalogue(state, 0, &error, stop);
  if (!list) {
    error = scriptlib::mask_proxy_password(error);
    // Logged before the next line moves the text away.
    log_info("scripts: sync offline: {}", error);
    send_script_sync(state, ScriptSyncStatus::offline, 0, 0, 0, 0, std::move(error));
  } else {
    const scriptlib::ProxySettings proxy = library_proxy(state.proxy.copy());
    std::vector<scriptlib::OnlineScript> entries;
    for (const auto& e : *list) entries.push_back(to_library(e));
    const scriptlib::SyncCounts c = scriptlib::library::sync(state.library_dir, entries, proxy, stop);
    log_info("scripts: sync done ({} new, {} updated, {} kept, {} failed)", c.downloaded, c.updated, c.skipped,
             c.failed);
    send_script_sync(state, ScriptSyncStatus::done, c.downloaded, c.updated, c.skipped, c.failed);
  }
  // Makes the watcher rescan now, so that new files show up without waiting for its next round. It
  // is poked after an offline result too.
  notify_library_changed(state);
}

}  // namespace

OnlineScriptEntry to_wire(const OnlineScript& s) {
  return {s.name, s.version, s.author, s.url, s.description, s.help_url, s.release_notes};
}

std::optional<std::vector<OnlineScript>> fetch_online_catalogue(ServerState& state, std::uint32_t id,
                                                                std::string* error, std::stop_token stop) {
  // Works on a copy of the proxy settings, so a change made during the download applies from the
  // next fetch.
  const scriptlib::ProxySettings proxy = library_proxy(state.proxy.copy());
  auto fetched = scriptlib::fetch_script_list(scriptlib::script_list_url(), proxy, std::move(stop));
  server_msg::OnlineScripts msg;
  msg.id = id;
  if (!fetched) {
    msg.error = scriptlib::mask_proxy_password(fetched.error().display());
    if (error) *error = *msg.error;
    broadcast(state, server_msg_to_json(msg));
    return std::nullopt;
  }
  std::vector<OnlineScript> list;
  for (const auto& e : *fetched) list.push_back(from_library(e));
  // Reached only after a successful fetch: a failure leaves the previously cached list in place.
  state.online_catalogue.with([&](auto& cache) { cache = list; });
  for (const auto& e : list) msg.scripts.push_back(to_wire(e));
  broadcast(state, server_msg_to_json(msg));
  return list;
}

void send_script_sync(ServerState& state, ScriptSyncStatus status, std::uint32_t downloaded, std::uint32_t updated,
                      std::uint32_t skipped, std::uint32_t failed, std::optional<std::string> error) {
  server_msg::ScriptSync msg;
  msg.error = std::move(error);
  msg.status = status;
  msg.downloaded = downloaded;
  msg.updated = updated;
  msg.skipped = skipped;
  msg.failed = failed;
  broadcast(state, server_msg_to_json(msg));
}

void spawn_script_sync(std::shared_ptr<ServerState> state) {
  // exchange sets the flag and returns its old value in one step. Of two simultaneous callers one
  // gets false and goes on, while the other gets true and returns.
  if (state->sync_running.exchange(true)) return;
  Gate& gate = state->gate;
  const bool started = gate.spawn("script sync", [state](const Gate::Pass& pass) {
    run_sync(*state, pass.token());
    state->sync_running.store(false);
  });
  // The task that would clear the flag never runs in this case; left set, it would block every
  // later sync.
  if (!started) state->sync_running.store(false);
}

void spawn_online_catalogue_refresh(std::shared_ptr<ServerState> state, std::uint32_t id) {
  Gate& gate = state->gate;
  gate.spawn("online scripts",
             [state, id](const Gate::Pass& pass) { fetch_online_catalogue(*state, id, nullptr, pass.token()); });
}

void start_catalogue_check(std::shared_ptr<ServerState> state) {
  Gate& gate = state->gate;
  gate.spawn("catalogue check", [state](const Gate::Pass& pass) {
    // An empty library gets a full sync, which fetches the list itself, so this task ends there.
    // The sync is a separate task and takes the same flag as one requested by a client.
    if (scriptlib::library::index(state->library_dir).empty()) {
      spawn_script_sync(state);
      return;
    }
    std::string error;
    if (!fetch_online_catalogue(*state, 0, &error, pass.token())) log_info("scripts: catalogue unavailable: {}", error);
  });
}

}  // namespace quarvel::app
