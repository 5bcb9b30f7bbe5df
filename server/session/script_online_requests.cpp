#include "session/script_online_requests.h"

#include <functional>

#include "app/list_routines.h"
#include "app/script_catalogue.h"
#include "app/script_library_replies.h"
#include "app/script_sync.h"
#include "app/server_replies.h"
#include "core/text.h"
#include "protocol/server_msg.h"
#include "scriptlib/online_list.h"
#include "session/blocking_jobs.h"

namespace quarvel::session {
namespace {

namespace lib = scriptlib::library;

app::ProxyMode app_mode(ProxyMode m) {
  switch (m) {
    case ProxyMode::direct: return app::ProxyMode::direct;
    case ProxyMode::system: return app::ProxyMode::system;
    case ProxyMode::manual: return app::ProxyMode::manual;
  }
  return app::ProxyMode::system;
}

}  // namespace

Handled sync_scripts(ConnectionSession& s, req::SyncScripts&, std::string_view) {
  app::spawn_script_sync(s.server);
  co_return true;
}

Handled online_scripts(ConnectionSession& s, req::OnlineScripts& r, std::string_view) {
  if (!r.refresh) {
    auto cached = s.server->online_catalogue.copy();
    if (!cached.empty()) {
      server_msg::OnlineScripts msg;
      msg.id = r.id;
      for (const auto& e : cached) msg.scripts.push_back(app::to_wire(e));
      const std::string text = server_msg_to_json(msg);
      co_return co_await s.sink.send_text(text);
    }
  }
  // The answer comes from the refresh thread, to every client.
  app::spawn_online_catalogue_refresh(s.server, r.id);
  co_return true;
}

Handled script_details(ConnectionSession& s, req::ScriptDetails& r, std::string_view) {
  const std::uint32_t id = r.id;
  auto state = s.server;
  // Empty stands for absent: the library treats both alike.
  const std::string file_name = r.file_name.value_or("");
  const std::string url = r.url.value_or("");
  // Named, not temporaries of the co_await expression (g++ 12 destroys
  // those twice).
  std::string name = "script details";
  std::function<server_msg::ScriptDetails(const std::stop_token&)> job = [state, file_name, url,
                                                                          id](const std::stop_token& stop) {
    return app::script_details(id, state->library_dir, file_name, url, app::library_proxy(state->proxy.copy()), stop);
  };
  auto result = co_await await_job<server_msg::ScriptDetails>(s.runtime, state->gate, std::move(name), std::move(job));
  server_msg::ScriptDetails answer;
  if (result) {
    answer = std::move(*result);
  } else {
    answer.id = id;
    answer.error = "script details task panicked";
  }
  const std::string text = server_msg_to_json(answer);
  co_return co_await s.sink.send_text(text);
}

Handled install_scripts(ConnectionSession& s, req::InstallScripts& r, std::string_view) {
  const std::uint32_t id = r.id;
  auto state = s.server;
  std::vector<std::string> urls = r.urls;
  const bool overwrite = r.overwrite_modified;
  std::string name = "install scripts";
  std::function<server_msg::ScriptOpResult(const std::stop_token&)> job =
      [state, urls, overwrite, id](const std::stop_token& stop) {
        // An address the cached list does not hold installs under its last
        // segment, checked by the script-name rule.
        std::vector<scriptlib::OnlineScript> entries;
        server_msg::ScriptOpResult msg;
        msg.id = id;
        for (const auto& e : app::online_entry_for_url(urls, state->online_catalogue.copy()))
          entries.push_back({e.name, e.version, e.url, e.author, e.description, e.help_url, e.release_notes});
        auto report = lib::install_scripts(state->library_dir, entries, overwrite, app::library_proxy(state->proxy.copy()), stop);
        msg.affected = report.installed;
        msg.skipped_modified = report.skipped_modified;
        for (const auto& [name, why] : report.failed) msg.failed.push_back(name + ": " + why);
        app::notify_library_changed(*state);
        return msg;
      };
  auto result = co_await await_job<server_msg::ScriptOpResult>(s.runtime, state->gate, std::move(name), std::move(job));
  server_msg::ScriptOpResult answer;
  if (result) answer = std::move(*result);
  else {
    answer.id = id;
    answer.error = "install task panicked";
  }
  const std::string text = server_msg_to_json(answer);
  co_return co_await s.sink.send_text(text);
}

Handled import_script_url(ConnectionSession& s, req::ImportScriptUrl& r, std::string_view) {
  const std::uint32_t id = r.id;
  auto state = s.server;
  const std::string url = r.url;
  std::string name = "import script";
  std::function<server_msg::ScriptOpResult(const std::stop_token&)> job = [state, url, id](const std::stop_token& stop) {
    server_msg::ScriptOpResult msg;
    msg.id = id;
    auto done = lib::import_script_url(state->library_dir, url, app::library_proxy(state->proxy.copy()), stop);
    if (done) msg.affected.push_back(*done);
    else msg.error = scriptlib::mask_proxy_password(done.error());
    app::notify_library_changed(*state);
    return msg;
  };
  auto result = co_await await_job<server_msg::ScriptOpResult>(s.runtime, state->gate, std::move(name), std::move(job));
  server_msg::ScriptOpResult answer;
  if (result) answer = std::move(*result);
  else {
    answer.id = id;
    answer.error = "import task panicked";
  }
  const std::string text = server_msg_to_json(answer);
  co_return co_await s.sink.send_text(text);
}

Handled set_proxy(ConnectionSession& s, req::SetProxy& r, std::string_view) {
  s.server->proxy.with([&](app::ProxySettings& p) {
    p.mode = app_mode(r.mode);
    p.port = r.port;
    p.host = std::string(trim(r.host));
    p.user = std::string(trim(r.user));
    if (r.password) p.password = *r.password;
  });
  s.server->events.send(std::make_shared<const std::string>(app::proxy_state_message(*s.server)));
  co_return true;
}

}  // namespace quarvel::session
