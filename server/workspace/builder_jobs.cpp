/*
 * Turns a script from the library into an instance definition: read the source, evaluate its GUI
 * with the given values, then return name, items and source together. Each failing step returns
 * its error text at once, so later steps run only on good results.
 */
#include "workspace/builder_jobs.h"

#include <fmt/format.h>

#include "script/gui/gui_eval.h"
#include "scriptlib/script_header.h"
#include "workspace/decoders.h"
#include "workspace/form_jobs.h"

namespace quarvel::builders {

Result<InstanceDefinition, std::string> instantiate_job(const std::filesystem::path& library_dir,
                                                        const std::string& file_name,
                                                        const script::ScriptContext& context,
                                                        const std::vector<GuiValue>& values, bool file_access) {
  auto source = decoders::read_script_source(library_dir, file_name);
  if (!source) return err(std::move(source.error()));
  // A plain text search that turns away a file without the entry point's name before any
  // evaluation.
  if (source->find("on_build_signals") == std::string::npos)
    return err(fmt::format("{} has no signal builder (on_build_signals)", file_name));
  script::GuiEvalRequest req;
  req.source = *source;
  req.file_name = file_name;
  req.context = context;
  req.file_access = file_access;
  req.kind = script::GuiKind::signal_builder;
  req.values = forms::gui_inputs(values);
  req.scripts_dir = library_dir;
  auto out = script::run_gui_eval(req);
  if (!out) return err(std::move(out.error()));
  if (!out->refusal.empty()) return err(std::move(out->refusal));
  // The header fallback still reads the source, which is moved out only in the return.
  std::string name = out->instance_name ? std::move(*out->instance_name)
                                        : scriptlib::read_script_header(file_name, *source).name;
  return InstanceDefinition{std::move(name), std::move(out->items), std::move(*source)};
}

}  // namespace quarvel::builders
