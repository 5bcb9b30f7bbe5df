// Whether a script of the library holds the direct file-system access grant.
// The script library gives its answer to the workspace environment.
#pragma once

#include <filesystem>
#include <string_view>


namespace quarvel::scriptlib {

class FileAccessGrants {
 public:
  virtual ~FileAccessGrants() = default;
  virtual bool granted(const std::filesystem::path& library_dir, std::string_view file_name) const = 0;
};

// The answer of the library's own .file-access.json.
class LedgerFileGrants final : public FileAccessGrants {
 public:
  bool granted(const std::filesystem::path& library_dir, std::string_view file_name) const override;
};

}  // namespace quarvel::scriptlib
