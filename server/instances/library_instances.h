// Re-creates saved script instances from the script library, as a load
// restores them: decoders, the pattern generator and signal builders through
// their own instantiation jobs.
#pragma once

#include <memory>

#include "scriptlib/file_access.h"
#include "workspace/script_instances.h"

namespace quarvel {

class LibraryScriptInstances final : public ScriptInstances {
 public:
  explicit LibraryScriptInstances(std::shared_ptr<const scriptlib::FileAccessGrants> grants)
      : grants_(std::move(grants)) {}
  Result<InstanceDefinition, std::string> instantiate(ScriptRole role, const std::filesystem::path& library,
                                                      std::string_view file_name, const ScriptContext& context,
                                                      const std::vector<GuiValue>& values) const override;
  std::string script_version(std::string_view file_name, std::string_view source) const override;

 private:
  std::shared_ptr<const scriptlib::FileAccessGrants> grants_;
};

}  // namespace quarvel
