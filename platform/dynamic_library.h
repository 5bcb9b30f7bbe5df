// A shared library loaded at run time by name, and its entry points looked
// up by name. Unloaded when the last owner drops it.
#pragma once

#include <optional>
#include <string>

namespace quarvel::platform {

class DynamicLibrary {
 public:
  // Loads `name` (a path, or a bare name searched the system's way); on
  // failure `error` holds the system's description.
  static std::optional<DynamicLibrary> open(const std::string& name, std::string& error);

  DynamicLibrary(DynamicLibrary&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  DynamicLibrary& operator=(DynamicLibrary&& o) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary();

  // The entry point, or null with the system's description in `error`.
  void* symbol(const char* name, std::string& error) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace quarvel::platform
