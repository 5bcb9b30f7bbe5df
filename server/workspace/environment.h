// What a workspace is handed by whoever creates it: the subsystems it calls
// that are not part of it. The server builds one at start-up and shares it
// with every workspace; each test builds its own. A part left empty is not in
// this build, and the workspace says so honestly where it would be used.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "hw/model_table/model_table.h"
#include "hw/registry/driver_registry.h"
#include "runtime/runtime_handle.h"
#include "script/builder_run.h"
#include "script/pattern_generator_run.h"
#include "scriptlib/file_access.h"
#include "workspace/measure_scan.h"
#include "workspace/script_instances.h"

namespace quarvel {

struct WorkspaceEnvironment {
  std::shared_ptr<const hw::ModelTable> model_table;
  std::shared_ptr<const hw::DriverRegistry> drivers;  // over the same model table
  std::shared_ptr<MeasureScanner> measure_scanner;
  std::shared_ptr<script::PatternEngine> pattern_engine;
  std::shared_ptr<script::BuilderEngine> builder_engine;
  std::shared_ptr<const scriptlib::FileAccessGrants> file_grants;
  std::shared_ptr<const ScriptInstances> script_instances;  // re-creates saved scripts
  std::optional<RuntimeHandle> runtime;  // none: jobs and loops get threads of their own

  // The family a serial selects; none without a model table.
  std::optional<hw::DeviceFamily> family_of(std::string_view serial) const {
    return model_table ? model_table->family_from_serial(serial) : std::nullopt;
  }
  Result<script::BuilderOutput, std::string> run_builder(const script::BuilderRun& run) const {
    if (!builder_engine) return err(std::string("the script engine is not available in this build"));
    return builder_engine->run_builder(run);
  }
  Result<script::PatternOutput, script::PatternError> run_pattern(const script::PatternGeneratorRun& run) const {
    if (!pattern_engine) return err(script::PatternError{"the script engine is not available in this build", {}});
    return pattern_engine->run_pattern(run);
  }
  // Without the script library's answer no script is granted access.
  bool file_access_granted(const std::filesystem::path& library_dir, std::string_view file_name) const {
    return file_grants && file_grants->granted(library_dir, file_name);
  }
  Result<InstanceDefinition, std::string> instantiate(ScriptRole role, const std::filesystem::path& library,
                                                      std::string_view file_name, const ScriptContext& context,
                                                      const std::vector<GuiValue>& values) const {
    if (!script_instances) return err(std::string(kNoScriptEngine));
    return script_instances->instantiate(role, library, file_name, context, values);
  }
  std::string script_version(std::string_view file_name, std::string_view source) const {
    return script_instances ? script_instances->script_version(file_name, source) : std::string();
  }
  // The drivers, or those of a build without a device layer.
  const hw::DriverRegistry& driver_registry() const { return drivers ? *drivers : hw::DriverRegistry::none(); }
  const RuntimeHandle* runtime_handle() const { return runtime ? &*runtime : nullptr; }
};

using EnvironmentRef = std::shared_ptr<const WorkspaceEnvironment>;

}  // namespace quarvel
