// What a page may do beyond the program's own commands: which windows hold
// the grants, which links and paths the opener may hand to the system, and
// which files the page may read and write.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::desktop {

// `main` and every `view-*` window; labels are case-sensitive.
bool window_granted(std::string_view label);

// Only http, https and mailto links leave the program.
bool link_allowed(std::string_view url);

// The path below quarvel://app that a new window is to show: `url` is
// relative, absolute on the program's origin, or a quarvel://app/ address;
// none for an address with any other scheme.
std::optional<std::string> own_page_path(std::string_view url);

// A folder scope (the folder itself and/or anything below it) or one file.
struct Scope {
  std::filesystem::path path;
  bool self = true;     // the path itself
  bool below = false;   // anything below it
};

// Whether `target` lies in one of the scopes once `..` and symbolic links
// are resolved; a link that points out of a scope does not count as in it.
bool in_scope(const std::filesystem::path& target, const std::vector<Scope>& scopes);

// Where the opener may open paths and reveal items.
std::vector<Scope> open_path_scopes(const std::filesystem::path& local_data,
                                    const std::optional<std::filesystem::path>& resources);
std::vector<Scope> reveal_scopes(const std::filesystem::path& local_data);

// Files the page may read and write: the program's own folders, and files and
// folders the user picked in a dialog during this run.
class FileScope {
 public:
  explicit FileScope(std::vector<Scope> own) : scopes_(std::move(own)) {}
  void admit_file(const std::filesystem::path& p);
  void admit_folder(const std::filesystem::path& p);
  bool allows(const std::filesystem::path& p) const;

 private:
  mutable std::mutex m_;
  std::vector<Scope> scopes_;
};

}  // namespace quarvel::desktop
