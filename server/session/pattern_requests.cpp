/*
 * Answers the pattern generator requests of one connection. Building a form page and attaching a
 * script run as jobs on copied inputs; the coroutine awaits the job, then touches the workspace or
 * the sink with its result. Adding and updating meet in one helper, which replaces the generator
 * only after the script has been accepted. The remaining handlers call the workspace directly, and
 * those that alter the generator or its switches broadcast a message built after the change, so
 * that it shows the new state.
 */
#include "session/pattern_requests.h"

#include "instances/pattern_jobs.h"
#include "instances/pattern_preview.h"
#include "instances/pattern_slot.h"
#include "project/held_paths.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "workspace/workspace_facts.h"

namespace quarvel::session {
namespace {

using Definition = Result<InstanceDefinition, std::string>;

// Checks the script against its form with the values on the blocking pool,
// attaches it on success and answers; arguments by value, the coroutine may
// outlive the caller's temporaries.
Handled attach(ConnectionSession& s, uint32_t id, std::string file_name, std::vector<GuiValue> values) {
  // Taken before the await, so that the pattern is attached to and broadcast from the same
  // workspace the context was read from, whatever s.workspace refers to by then.
  WorkspaceRef ws = s.workspace;
  const auto dir = s.server->library_dir;
  const ScriptContext ctx = script_context(*ws);
  const bool access = ws->environment().file_access_granted(dir, file_name);
  // The job owns copies of its inputs and reads nothing from the session or the workspace.
  // file_name is copied, not moved, because set_pattern needs it after the await.
  std::function<Definition(const std::stop_token&)> job = [dir, ctx, access, file_name, values](const std::stop_token&) {
    return pattern::instantiate_job(dir, file_name, ctx, values, access);
  };
  auto out = co_await await_job<Definition>(s.runtime, s.server->gate, "pattern eval", std::move(job));
  server_msg::AddPatternResult reply;
  reply.id = id;
  // Two layers can fail: the outer result when the job delivered nothing, the inner one when the
  // script or its values were refused. Neither reaches set_pattern, so an earlier generator stays
  // as it was.
  if (!out) {
    reply.error = "script eval task panicked";
  } else if (!*out) {
    reply.error = std::move(out->error());
  } else {
    // Copied before the next statement moves the definition away.
    reply.instance_name = (*out)->name;
    pattern::set_pattern(*ws, file_name, std::move(**out));
  }
  const bool attached = reply.instance_name.has_value();
  const std::string text = server_msg_to_json(reply);
  if (!co_await s.sink.send_text(text)) co_return false;
  if (attached) ws->send(pattern::pattern_generator_message(*ws));
  co_return true;
}

}  // namespace

Handled pattern_gui(ConnectionSession& s, req::PatternGui& r, std::string_view) {
  const auto dir = s.server->library_dir;
  ScriptContext ctx = script_context(*s.workspace);
  // Worked out here because it reads the workspace, which the job does not get.
  ctx.file_paths_held = project::form_shows_held_paths(*s.workspace, ScriptRole::pattern, r.file_name, r.values);
  const bool access = s.workspace->environment().file_access_granted(dir, r.file_name);
  std::function<server_msg::ScriptGui(const std::stop_token&)> job =
      [dir, ctx, access, id = r.id, file = r.file_name, page = r.page, values = r.values](const std::stop_token&) {
        return pattern::gui_job(id, dir, file, page, values, ctx, access);
      };
  auto out = co_await await_job<server_msg::ScriptGui>(s.runtime, s.server->gate, "pattern gui", std::move(job));
  server_msg::ScriptGui msg;
  // A job that delivered nothing still answers the request: one page, page 0, no items, and the
  // error text.
  if (out) msg = std::move(*out);
  else msg = server_msg::ScriptGui{r.id, 1, 0, {}, std::string("pattern GUI task panicked"), {}};
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

Handled add_pattern(ConnectionSession& s, req::AddPattern& r, std::string_view) {
  co_return co_await attach(s, r.id, std::move(r.file_name), std::move(r.values));
}

// The attached script's file with the new values; its stored values go.
Handled update_pattern(ConnectionSession& s, req::UpdatePattern& r, std::string_view) {
  auto attached = pattern::pattern_script(*s.workspace);
  // Without an attached script there is no file name to evaluate, so the refusal goes out at once,
  // in the same message type that a real update answers with.
  if (!attached) {
    server_msg::AddPatternResult reply;
    reply.id = r.id;
    reply.error = "no pattern generator attached";
    const std::string text = server_msg_to_json(reply);
    co_return co_await s.sink.send_text(text);
  }
  co_return co_await attach(s, r.id, std::move(attached->first), std::move(r.values));
}

Handled pattern_config(ConnectionSession& s, req::PatternConfig& r, std::string_view) {
  const std::string text = server_msg_to_json(pattern::pattern_config(*s.workspace, r.id));
  co_return co_await s.sink.send_text(text);
}

Handled remove_pattern(ConnectionSession& s, req::RemovePattern&, std::string_view) {
  // The broadcast follows even if nothing was attached; its generator is then null.
  pattern::remove_pattern(*s.workspace);
  s.workspace->send(pattern::pattern_generator_message(*s.workspace));
  co_return true;
}

Handled preview_pattern(ConnectionSession& s, req::PreviewPattern&, std::string_view) {
  // Qualified because an unqualified name would find this handler first.
  quarvel::preview_pattern(s.workspace);
  co_return true;
}

Handled set_pattern_enabled(ConnectionSession& s, req::SetPatternEnabled& r, std::string_view) {
  pattern::set_pattern_enabled(*s.workspace, r.enabled);
  s.workspace->send(pattern::pattern_generator_message(*s.workspace));
  co_return true;
}

Handled set_generate_on_trigger(ConnectionSession& s, req::SetGenerateOnTrigger& r, std::string_view) {
  // This switch belongs to the workspace, not to the generator: it can be set, and is broadcast,
  // with none attached.
  pattern::set_generate_on_trigger(*s.workspace, r.enabled);
  s.workspace->send(pattern::pattern_generator_message(*s.workspace));
  co_return true;
}

Handled resume_pattern(ConnectionSession& s, req::ResumePattern&, std::string_view) {
  // No message is sent from here; with no generation running, the outcome is a line in the
  // workspace log.
  pattern::resume_pattern(*s.workspace);
  co_return true;
}

}  // namespace quarvel::session
