/*
 * Answers a client's decoder requests on its connection's coroutine. script_gui evaluates a form
 * and sends it back, while add_decoder and update_decoder pass through configure() for the
 * evaluation and then answer(), which applies the config, replies under the request's id and sends
 * the new decoder list to the workspace. The remaining handlers act at once, without a job. Each
 * handler needs s.workspace to be set, and one that replies to the client returns false when that
 * send fails.
 */
#include "session/decoder_requests.h"

#include "instances/decoders.h"
#include "project/held_paths.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"

namespace quarvel::session {
namespace {

using Config = Result<decoders::InstanceConfig, std::string>;

// Callers set just one of error and name: the error when nothing was applied, the instance name on
// success.
server_msg::AddDecoderResult result(uint32_t id, std::optional<std::string> error, std::optional<std::string> name) {
  server_msg::AddDecoderResult r;
  r.id = id;
  r.error = std::move(error);
  r.instance_name = std::move(name);
  return r;
}

// Evaluates the form with the values on the blocking pool and waits.
boost::asio::awaitable<Config> configure(ConnectionSession& s, std::string file_name, std::vector<GuiValue> values) {
  const auto dir = s.server->library_dir;
  // The context and the file access are read here, before the job starts, and captured by value,
  // so the pool thread does not go through the session for them.
  const ScriptContext ctx = script_context(*s.workspace);
  const bool access = s.workspace->environment().file_access_granted(dir, file_name);
  std::function<Config(const std::stop_token&)> job = [dir, ctx, access, file_name, values](const std::stop_token&) {
    return decoders::instantiate_job(dir, file_name, ctx, values, access);
  };
  auto out = co_await await_job<Config>(s.runtime, s.server->gate, "script eval", std::move(job));
  // A job without a result becomes an ordinary config error, so answer() reports it to the client
  // just as it does a script's own error.
  if (!out) co_return Config(err(std::string("script eval task panicked")));
  co_return std::move(*out);
}

using Applied = Result<std::string, std::string>;

// Arguments by value: the coroutine may outlive the caller's temporaries.
Handled answer(ConnectionSession& s, WorkspaceRef ws, uint32_t id, Config config,
               std::function<Applied(decoders::InstanceConfig)> apply) {
  // A failed evaluation ends here, before apply is called, so the workspace stays as it was.
  if (!config) {
    const std::string text = server_msg_to_json(result(id, config.error(), std::nullopt));
    co_return co_await s.sink.send_text(text);
  }
  // Runs after the wait, on the connection's coroutine and not on the pool, and gives either the
  // instance name or the text of the error.
  Applied name = apply(std::move(*config));
  if (!name) {
    const std::string text = server_msg_to_json(result(id, name.error(), std::nullopt));
    co_return co_await s.sink.send_text(text);
  }
  // The asking client gets its own reply first; the list that follows goes through the workspace's
  // channel.
  const std::string text = server_msg_to_json(result(id, std::nullopt, *name));
  if (!co_await s.sink.send_text(text)) co_return false;
  ws->send(decoders_message(*ws));
  co_return true;
}

}  // namespace

Handled script_gui(ConnectionSession& s, req::ScriptGui& r, std::string_view) {
  const auto dir = s.server->library_dir;
  // A restored decoder's settings opened again show the file's paths: held
  // for the form as for its runs, until the user submits them.
  ScriptContext ctx = script_context(*s.workspace);
  // Set on this copy of the context only. configure() does not set it, as by then the user has
  // submitted the values.
  ctx.file_paths_held = project::form_shows_held_paths(*s.workspace, ScriptRole::decoder, r.file_name, r.values);
  const bool access = s.workspace->environment().file_access_granted(dir, r.file_name);
  // The request's fields are copied into the job, which runs on another thread.
  std::function<server_msg::ScriptGui(const std::stop_token&)> job =
      [dir, ctx, access, id = r.id, file = r.file_name, page = r.page, values = r.values](const std::stop_token&) {
        return decoders::gui_job(id, dir, file, page, values, ctx, access);
      };
  auto out = co_await await_job<server_msg::ScriptGui>(s.runtime, s.server->gate, "script gui", std::move(job));
  server_msg::ScriptGui msg;
  if (out) {
    msg = std::move(*out);
  } else {
    // The client still gets a form message under its request id, with the error text in place of a
    // form.
    msg = server_msg::ScriptGui{r.id, 1, 0, {}, std::string("script GUI task panicked"), {}};
  }
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

// The workspace reference is taken before the evaluation and used for the insertion and the list,
// so all of them concern the same workspace.
Handled add_decoder(ConnectionSession& s, req::AddDecoder& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  const std::string file = r.file_name;
  const auto dir = s.server->library_dir;
  Config config = co_await configure(s, file, r.values);
  std::function<Applied(decoders::InstanceConfig)> apply = [ws, dir, file](decoders::InstanceConfig c) -> Applied {
    // Copied before c is moved away, since the reply needs the name afterwards.
    std::string name = c.name;
    if (auto added = decoders::add_decoder_instance(ws, dir, file, std::move(c)); !added) return err(added.error());
    return name;
  };
  co_return co_await answer(s, ws, r.id, std::move(config), std::move(apply));
}

Handled update_decoder(ConnectionSession& s, req::UpdateDecoder& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  // The script comes from the existing instance, not from the request. An unknown id is answered
  // here, before any script is evaluated.
  const auto script = decoders::decoder_script(*ws, r.instance_id);
  if (!script) {
    const std::string text = server_msg_to_json(result(r.id, std::string("decoder instance not found"), std::nullopt));
    co_return co_await s.sink.send_text(text);
  }
  // The same file name serves the evaluation and the update, even if the workspace changes during
  // the wait.
  const std::string file = script->first;
  const auto dir = s.server->library_dir;
  const uint32_t instance_id = r.instance_id;
  Config config = co_await configure(s, file, r.values);
  std::function<Applied(decoders::InstanceConfig)> apply = [ws, dir, instance_id, file](decoders::InstanceConfig c)
      -> Applied {
    std::string name = c.name;
    decoders::update_decoder_instance(ws, dir, instance_id, file, std::move(c));
    return name;
  };
  co_return co_await answer(s, ws, r.id, std::move(config), std::move(apply));
}

Handled decoder_config(ConnectionSession& s, req::DecoderConfig& r, std::string_view) {
  // Answered directly from the workspace, with no job and no wait for the gate.
  const std::string text = server_msg_to_json(decoders::decoder_config(*s.workspace, r.id, r.instance_id));
  co_return co_await s.sink.send_text(text);
}

// The client gets no reply of its own; it sees the outcome in the decoder list, which is sent
// whatever remove_decoder found.
Handled remove_decoder(ConnectionSession& s, req::RemoveDecoder& r, std::string_view) {
  decoders::remove_decoder(*s.workspace, r.instance_id);
  s.workspace->send(decoders_message(*s.workspace));
  co_return true;
}

// Neither a reply nor a new decoder list is sent from here, and stop_decoder below does the same.
Handled relaunch_decoder(ConnectionSession& s, req::RelaunchDecoder& r, std::string_view) {
  decoders::relaunch_decoder(*s.workspace, r.instance_id);
  co_return true;
}

Handled stop_decoder(ConnectionSession& s, req::StopDecoder& r, std::string_view) {
  decoders::stop_decoder(*s.workspace, r.instance_id);
  co_return true;
}

}  // namespace quarvel::session
