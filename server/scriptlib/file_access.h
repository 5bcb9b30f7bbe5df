// Whether a script of the library holds the direct file-system access grant.
// The script library installs its answer at start-up; without it no script
// is granted access.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/service_slot.h"

namespace quarvel::scriptlib {

class FileAccessGrants {
 public:
  virtual ~FileAccessGrants() = default;
  virtual bool granted(const std::filesystem::path& library_dir, std::string_view file_name) const = 0;
};

using FileAccessGrantsSlot = ServiceSlot<const FileAccessGrants>;

inline bool file_access_granted(const std::filesystem::path& library_dir, std::string_view file_name) {
  auto g = FileAccessGrantsSlot::get();
  return g && g->granted(library_dir, file_name);
}

}  // namespace quarvel::scriptlib
