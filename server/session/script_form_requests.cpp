/*
 * Serves the forms of scripts and the life of signal builders in a workspace. Work that runs a
 * script is packed into a FormJob that owns its data, handed to an awaited job, and its result is
 * turned into a reply back in the coroutine. Adding and updating a builder share the instantiation
 * step, and the workspace is changed after that step has succeeded. Requests that just set, remove
 * or rebuild send no reply and return true to keep the connection open.
 */
#include "session/script_form_requests.h"

#include <fmt/format.h>

#include "instances/builder_attach.h"
#include "instances/builder_jobs.h"
#include "instances/decoders.h"
#include "instances/form_jobs.h"
#include "project/held_paths.h"
#include "session/blocking_jobs.h"
#include "workspace/workspace_facts.h"

namespace quarvel::session {
namespace {

// The fields left at their defaults make this the one-page form without items that other form
// failures show as well.
server_msg::ScriptGui failed(uint32_t id, std::string text) {
  server_msg::ScriptGui msg;
  msg.id = id;
  msg.error = std::move(text);
  return msg;
}

// Fills in the library folder and the file grant itself, so callers may leave both unset. The id
// is copied first because the job is moved into the closure, and a reply is still needed if the
// run gives no result.
Handled answer_form(ConnectionSession& s, FormJob job, const char* panic_text) {
  const uint32_t id = job.id;
  job.library_dir = s.server->library_dir;
  job.file_access = s.workspace->environment().file_access_granted(job.library_dir, job.file_name);
  // Named: g++ 12 mishandles temporaries inside a co_await expression.
  std::function<server_msg::ScriptGui(const std::stop_token&)> run = [job = std::move(job)](const std::stop_token&) {
    return run_form_job(job);
  };
  std::string name = "script GUI";
  auto msg = co_await await_job<server_msg::ScriptGui>(s.runtime, s.server->gate, std::move(name), std::move(run));
  // An empty msg means that the job ended without a value; the client then gets panic_text under
  // its own id instead of silence.
  const std::string text = server_msg_to_json(msg ? *msg : failed(id, panic_text));
  co_return co_await s.sink.send_text(text);
}

}  // namespace

// Reads nothing but the job, so it can run away from the session while other requests change the
// workspace.
server_msg::ScriptGui run_form_job(const FormJob& job) {
  return forms::page_job(job.kind, job.id, job.library_dir, job.file_name, job.page, job.values, job.context,
                         job.file_access);
}

Result<BuilderDefinition, std::string> instantiate_builder(const FormJob& job) {
  auto def = builders::instantiate_job(job.library_dir, job.file_name, job.context, job.values, job.file_access);
  if (!def) return err(std::move(def.error()));
  return BuilderDefinition{std::move(def->name), std::move(def->gui), std::move(def->source)};
}

namespace {

using BuilderOutcome = Result<BuilderDefinition, std::string>;

// The instantiation job, awaited; a job that ended by a panic is an error.
// Arguments by reference: g++ 12 mishandles temporaries around co_await.
boost::asio::awaitable<BuilderOutcome> await_instantiation(ConnectionSession& s, const FormJob& form) {
  // A copy, so the grant can be added and the whole moved into the closure while the caller's form
  // stays as it was.
  FormJob job = form;
  job.file_access = s.workspace->environment().file_access_granted(job.library_dir, job.file_name);
  std::function<BuilderOutcome(const std::stop_token&)> run = [job = std::move(job)](const std::stop_token&) {
    return instantiate_builder(job);
  };
  std::string name = "builder eval";
  auto done = co_await await_job<BuilderOutcome>(s.runtime, s.server->gate, std::move(name), std::move(run));
  // Two failures are kept apart: an empty done is a job that broke down, while a script refused by
  // its form arrives as an error inside the outcome.
  if (!done) {
    BuilderOutcome panicked = err(std::string("script eval task panicked"));
    co_return panicked;
  }
  BuilderOutcome outcome = std::move(*done);
  co_return outcome;
}

Handled send_builder_result(ConnectionSession& s, const server_msg::AddBuilderResult& reply) {
  const std::string text = server_msg_to_json(reply);
  co_return co_await s.sink.send_text(text);
}

}  // namespace

// Nothing is attached until the script has passed its form with the given values, so a refused
// builder leaves the workspace untouched. The reply reports the instantiation; the run that fills
// the rows reports through generation events.
Handled add_builder(ConnectionSession& s, req::AddBuilder& r, std::string_view) {
  FormJob job{r.id, s.server->library_dir, r.file_name, builder_context(*s.workspace), script::GuiKind::signal_builder,
              0, std::move(r.values)};
  BuilderOutcome done = co_await await_instantiation(s, job);
  server_msg::AddBuilderResult reply;
  reply.id = r.id;
  if (!done) {
    reply.error = std::move(done.error());
  } else {
    // Copied before the next statement moves the name away.
    reply.instance_name = done->name;
    add_builder_instance(s.workspace, std::move(r.file_name), std::move(done->name), std::move(done->gui),
                         std::move(done->source));
  }
  co_return co_await send_builder_result(s, reply);
}

// The request names an instance, not a script, so the file name is looked up first. The instance
// is checked again after the await, since other requests can run in between.
Handled update_builder(ConnectionSession& s, req::UpdateBuilder& r, std::string_view) {
  server_msg::AddBuilderResult reply;
  reply.id = r.id;
  std::optional<std::string> file_name = quarvel::builder_script(*s.workspace, r.instance_id);
  if (!file_name) {
    reply.error = "builder instance not found";
    co_return co_await send_builder_result(s, reply);
  }
  // Copies the file name, as the original is still needed for the update once the job is done.
  FormJob job{r.id, s.server->library_dir, *file_name, builder_context(*s.workspace), script::GuiKind::signal_builder,
              0, std::move(r.values)};
  BuilderOutcome done = co_await await_instantiation(s, job);
  if (!done) {
    reply.error = std::move(done.error());
  } else {
    reply.instance_name = done->name;
    // Removed meanwhile by another client: nothing is left to update.
    if (!update_builder_instance(s.workspace, r.instance_id, std::move(*file_name), std::move(done->name),
                                 std::move(done->gui), std::move(done->source))) {
      // The name was set above in the hope of success; it is cleared so that the reply does not
      // carry both a name and an error.
      reply.instance_name.reset();
      reply.error = "builder instance not found";
    }
  }
  co_return co_await send_builder_result(s, reply);
}

Handled set_generation_layout(ConnectionSession& s, req::SetGenerationLayout& r, std::string_view) {
  s.workspace->set_generation_layout(r.samples, r.sample_rate);
  co_return true;
}

// Answers from the stored form without running the script, so no job is needed. An unknown
// instance comes back as the error text in the form.
Handled builder_config(ConnectionSession& s, req::BuilderConfig& r, std::string_view) {
  BuilderForm form = quarvel::builder_config(*s.workspace, r.instance_id);
  server_msg::ScriptGui msg;
  msg.id = r.id;
  msg.n_pages = form.n_pages;
  msg.items = std::move(form.items);
  msg.error = std::move(form.error);
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

Handled remove_builder(ConnectionSession& s, req::RemoveBuilder& r, std::string_view) {
  quarvel::remove_builder(*s.workspace, r.instance_id);
  co_return true;
}

Handled rebuild_builder(ConnectionSession& s, req::RebuildBuilder& r, std::string_view) {
  quarvel::rebuild_builder(s.workspace, r.instance_id);
  co_return true;
}

Handled builder_gui(ConnectionSession& s, req::BuilderGui& r, std::string_view) {
  // The folder stays empty here because answer_form sets it. The file name and values are moved
  // out of r, so the lines below must read them from the job.
  FormJob job{r.id, {}, std::move(r.file_name), builder_context(*s.workspace), script::GuiKind::signal_builder,
              r.page, std::move(r.values)};
  job.context.file_paths_held = project::form_shows_held_paths(*s.workspace, ScriptRole::builder, job.file_name,
                                                               job.values);
  return answer_form(s, std::move(job), "script eval task panicked");
}

}  // namespace quarvel::session
