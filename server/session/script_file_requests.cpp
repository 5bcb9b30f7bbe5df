/*
 * Carries out the library file commands and turns each outcome into a reply. Most handlers are
 * plain functions: the file operation is done by the time they return, and the coroutine they hand
 * back has just the notice and the sending left. Commands that may change the library go through
 * answer_and_notify; opening an editor, asking for usage and choosing a folder send their reply
 * directly, without a notice.
 */
#include "session/script_file_requests.h"

#include "app/script_catalogue.h"
#include "app/script_library_replies.h"
#include "core/folders.h"
#include "protocol/server_msg.h"
#include "scriptlib/editor.h"
#include "scriptlib/file_commands.h"
#include "scriptlib/library_files.h"

namespace quarvel::session {
namespace {

namespace lib = scriptlib::library;

// The name reported is the one the library settled on, which can differ from the one asked for:
// importing "spi.js" beside an existing one reports "spi(0).js".
server_msg::ScriptOpResult op_result(std::uint32_t id, const lib::NameResult& r) {
  server_msg::ScriptOpResult msg;
  msg.id = id;
  if (r) msg.affected.push_back(*r);
  else msg.error = r.error();
  return msg;
}

// Takes msg by value because the callers pass temporaries and locals that are gone before the
// coroutine has finished. The notice goes out before the reply, and after a refused command too.
Handled answer_and_notify(ConnectionSession& s, server_msg::ScriptOpResult msg) {
  app::notify_library_changed(*s.server);
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

}  // namespace

// Names are tried one by one and a failure does not stop the rest. With ["spi.js","gone.js"] and
// the second missing, affected holds spi.js, failed holds the text for gone.js, and error stays
// null.
Handled delete_scripts(ConnectionSession& s, req::DeleteScripts& r, std::string_view) {
  server_msg::ScriptOpResult msg;
  msg.id = r.id;
  for (const std::string& name : r.file_names) {
    auto done = lib::delete_script(s.server->library_dir, name);
    if (done) msg.affected.push_back(name);
    else msg.failed.push_back(done.error());
  }
  return answer_and_notify(s, msg);
}

Handled rename_script(ConnectionSession& s, req::RenameScript& r, std::string_view) {
  return answer_and_notify(s, op_result(r.id, lib::rename_script(s.server->library_dir, r.file_name, r.new_file_name)));
}

Handled duplicate_script(ConnectionSession& s, req::DuplicateScript& r, std::string_view) {
  return answer_and_notify(s,
                           op_result(r.id, lib::duplicate_script(s.server->library_dir, r.file_name, r.new_file_name)));
}

Handled import_script(ConnectionSession& s, req::ImportScript& r, std::string_view) {
  return answer_and_notify(s, op_result(r.id, lib::import_script(s.server->library_dir, r.file_name, r.source)));
}

Handled create_script(ConnectionSession& s, req::CreateScript& r, std::string_view) {
  lib::NewScript n{r.file_name, r.name, r.author, r.author_url, r.description, r.capabilities};
  return answer_and_notify(s, op_result(r.id, lib::create_script(s.server->library_dir, n)));
}

Handled open_script_in_editor(ConnectionSession& s, req::OpenScriptInEditor& r, std::string_view) {
  server_msg::ScriptOpResult msg;
  msg.id = r.id;
  auto path = lib::script_path(s.server->library_dir, r.file_name);
  if (!path) {
    msg.error = path.error();
  } else {
    // A view into the request's own string, so r must stay alive until open_in_vscode returns. It
    // stays empty when the request names no editor.
    std::optional<std::string_view> editor;
    if (r.editor) editor = *r.editor;
    auto opened = scriptlib::open_in_vscode(*path, editor);
    if (opened) msg.affected.push_back(r.file_name);
    else msg.error = opened.error();
  }
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

Handled set_script_file_access(ConnectionSession& s, req::SetScriptFileAccess& r, std::string_view) {
  // Comes before the relaunch below, so that the restarted decoders find the new grant.
  auto done = lib::set_script_file_access(s.server->library_dir, r.file_name, r.enabled);
  server_msg::ScriptOpResult msg;
  msg.id = r.id;
  if (done) msg.affected.push_back(r.file_name);
  else msg.error = done.error();
  // Every decoder of the script decodes again under the grant now held,
  // whether it was given or taken away, and whatever the outcome.
  for (const auto& ws : s.server->workspaces.snapshot()) ws->scripts().relaunch_decoders_of(r.file_name);
  return answer_and_notify(s, msg);
}

Handled script_usage(ConnectionSession& s, req::ScriptUsage& r, std::string_view) {
  const std::string text = server_msg_to_json(server_msg::ScriptUsage{r.id, app::script_usage(*s.server)});
  co_return co_await s.sink.send_text(text);
}

// The choice takes effect at the next start; the running server keeps its
// folder.
Handled set_scripts_dir(ConnectionSession& s, req::SetScriptsDir& r, std::string_view) {
  // A pinned folder is refused before anything is stored. Otherwise affected carries the folder
  // that app::set_scripts_dir returned, not the raw path of the request.
  server_msg::ScriptOpResult msg;
  msg.id = r.id;
  if (scripts_dir_pinned()) {
    msg.error = "QUARVEL_SCRIPTS_DIR pins the library folder for this run";
  } else {
    auto done = app::set_scripts_dir(r.path);
    if (done) msg.affected.push_back(*done);
    else msg.error = done.error();
  }
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

}  // namespace quarvel::session
