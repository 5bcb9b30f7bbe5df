#include "session/script_form_requests.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "session/blocking_jobs.h"

namespace quarvel::session {
namespace {

// A bare file name of the library folder: nothing that leads out of it.
bool library_name(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." &&
         name.find("..") == std::string_view::npos;
}

Result<std::string, std::string> read_script(const std::filesystem::path& dir, const std::string& name) {
  if (!library_name(name)) return err(fmt::format("invalid script file name \"{}\"", name));
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) return err(fmt::format("script {} cannot be read", name));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return err(fmt::format("script {} cannot be read", name));
  return std::move(text).str();
}

server_msg::ScriptGui failed(uint32_t id, std::string text) {
  server_msg::ScriptGui msg;
  msg.id = id;
  msg.error = std::move(text);
  return msg;
}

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
  const std::string text = server_msg_to_json(msg ? *msg : failed(id, panic_text));
  co_return co_await s.sink.send_text(text);
}

}  // namespace

server_msg::ScriptGui run_form_job(const FormJob& job) {
  auto source = read_script(job.library_dir, job.file_name);
  if (!source) return failed(job.id, std::move(source.error()));
  script::GuiEvalRequest req;
  req.source = std::move(*source);
  req.file_name = job.file_name;
  req.context = job.context;
  req.file_access = job.file_access;
  req.kind = job.kind;
  req.request = {0, job.page};
  for (const auto& v : job.values) req.values.push_back({v.id, v.value, v.engineering_value});
  req.scripts_dir = job.library_dir;
  auto out = script::run_gui_eval(req);
  if (!out) return failed(job.id, std::move(out.error()));
  server_msg::ScriptGui msg;
  msg.id = job.id;
  msg.n_pages = out->n_pages;
  msg.page = out->page;
  msg.items = std::move(out->items);
  msg.logs = std::move(out->messages);
  if (!out->refusal.empty()) msg.error = std::move(out->refusal);
  return msg;
}

Handled script_gui(ConnectionSession& s, req::ScriptGui& r, std::string_view) {
  FormJob job{r.id, {}, std::move(r.file_name), s.workspace->script_context(), script::GuiKind::decoder, r.page,
              std::move(r.values)};
  return answer_form(s, std::move(job), "script GUI task panicked");
}

Handled builder_gui(ConnectionSession& s, req::BuilderGui& r, std::string_view) {
  FormJob job{r.id, {}, std::move(r.file_name), s.workspace->builder_context(), script::GuiKind::signal_builder,
              r.page, std::move(r.values)};
  return answer_form(s, std::move(job), "script eval task panicked");
}

}  // namespace quarvel::session
