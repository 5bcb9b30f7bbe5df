/*
 * Evaluates a script's configuration form by packing the script text, the given values and the
 * context into one request for run_gui_eval. page_job reads the script from the library itself,
 * asks for a single page and folds a failure into the message it returns. evaluate_form takes text
 * that was already read, asks with a default page request and turns a failure into an error
 * result.
 */
#include "instances/form_jobs.h"

#include "instances/decoders.h"

namespace quarvel::forms {

std::vector<script::GuiValueInput> gui_inputs(const std::vector<GuiValue>& values) {
  std::vector<script::GuiValueInput> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back({v.id, v.value, v.engineering_value});
  return out;
}

server_msg::ScriptGui page_job(script::GuiKind kind, uint32_t request_id, const std::filesystem::path& library_dir,
                               const std::string& file_name, uint32_t page, const std::vector<GuiValue>& values,
                               const ScriptContext& context, bool file_access) {
  // Both early returns below send this with only the error added, so a failure still counts one
  // page, not zero.
  server_msg::ScriptGui msg{request_id, 1, 0, {}, std::nullopt, {}};
  auto source = decoders::read_script_source(library_dir, file_name);
  if (!source) {
    msg.error = source.error();
    return msg;
  }
  script::GuiEvalRequest req{*source, file_name, context, file_access, kind,
                             script::GuiPageRequest{0, page}, gui_inputs(values), library_dir};
  auto res = script::run_gui_eval(req);
  if (!res) {
    msg.error = res.error();
    return msg;
  }
  msg.n_pages = res->n_pages;
  msg.page = res->page;
  msg.items = std::move(res->items);
  msg.logs = std::move(res->messages);
  // A refusal arrives inside a successful result, so the items and logs stay in the message beside
  // it.
  if (!res->refusal.empty()) msg.error = res->refusal;
  return msg;
}

Result<script::GuiEvalResult, std::string> evaluate_form(script::GuiKind kind, const std::string& source,
                                                         const std::filesystem::path& library_dir,
                                                         const std::string& file_name,
                                                         const std::vector<GuiValue>& values,
                                                         const ScriptContext& context, bool file_access) {
  script::GuiEvalRequest req{source, file_name, context, file_access, kind,
                             script::GuiPageRequest{}, gui_inputs(values), library_dir};
  auto res = script::run_gui_eval(req);
  if (!res) return err(std::move(res.error()));
  // Unlike in page_job, a refusal drops the items and messages, so no instance is made from values
  // the script turned down.
  if (!res->refusal.empty()) return err(std::move(res->refusal));
  return std::move(*res);
}

}  // namespace quarvel::forms
