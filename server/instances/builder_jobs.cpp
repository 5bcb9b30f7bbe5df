/*
 * Builds a signal builder's definition by reading its script, checking the text, evaluating the
 * form and settling the name. Each stage returns its error at once, so later ones work on good
 * input.
 */
#include "instances/builder_jobs.h"

#include <fmt/format.h>

#include "scriptlib/script_header.h"
#include "instances/decoders.h"
#include "instances/form_jobs.h"

namespace quarvel::builders {

Result<InstanceDefinition, std::string> instantiate_job(const std::filesystem::path& library_dir,
                                                        const std::string& file_name,
                                                        const ScriptContext& context,
                                                        const std::vector<GuiValue>& values, bool file_access) {
  auto source = decoders::read_script_source(library_dir, file_name);
  if (!source) return err(std::move(source.error()));
  // A plain text search, so a mention in a comment passes too; it only spares evaluating scripts
  // that lack the word.
  if (source->find("on_build_signals") == std::string::npos)
    return err(fmt::format("{} has no signal builder (on_build_signals)", file_name));
  auto out = forms::evaluate_form(script::GuiKind::signal_builder, *source, library_dir, file_name, values, context,
                                  file_access);
  if (!out) return err(std::move(out.error()));
  std::string name = out->instance_name ? std::move(*out->instance_name)
                                        : scriptlib::read_script_header(file_name, *source).name;
  // The source is moved last because the form and the header name are both read from it.
  return InstanceDefinition{std::move(name), std::move(out->items), std::move(*source)};
}

}  // namespace quarvel::builders
