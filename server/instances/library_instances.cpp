/*
 * Hands the re-creation of a saved instance to the job of its role, together with the file access
 * granted to that script. Pattern and builder jobs already return an InstanceDefinition; the
 * decoder job's result is repacked into one.
 */
#include "instances/library_instances.h"

#include "scriptlib/script_header.h"
#include "instances/builder_jobs.h"
#include "instances/decoders.h"
#include "instances/pattern_jobs.h"

namespace quarvel {

Result<InstanceDefinition, std::string> LibraryScriptInstances::instantiate(ScriptRole role,
                                                                            const std::filesystem::path& library,
                                                                            std::string_view file_name,
                                                                            const ScriptContext& context,
                                                                            const std::vector<GuiValue>& values) const {
  const std::string name(file_name);
  // Without a grants object the answer is no access, so a null pointer is a valid way to deny it
  // to each script.
  const bool access = grants_ && grants_->granted(library, file_name);
  switch (role) {
    case ScriptRole::decoder: {
      auto c = decoders::instantiate_job(library, name, context, values, access);
      if (!c) return err(std::move(c.error()));
      return InstanceDefinition{std::move(c->name), std::move(c->gui), std::move(c->source)};
    }
    case ScriptRole::pattern:
      return pattern::instantiate_job(library, name, context, values, access);
    case ScriptRole::builder:
      return builders::instantiate_job(library, name, context, values, access);
  }
  // Reached only by a role value outside the three cases.
  return err(std::string("unknown script role"));
}

// The version comes from the script's text alone, so the file name is ignored.
std::string LibraryScriptInstances::script_version(std::string_view, std::string_view source) const {
  return scriptlib::header_value(source, "VERSION");
}

}  // namespace quarvel
