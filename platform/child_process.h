// Starting outside programs: an argument vector (never a shell), only the
// standard descriptors inherited, and every child reaped once it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::platform {

// The first executable file named `name` on PATH, or none.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Starts `program` with `args` and does not wait for it. Returns the
// system's error text when it cannot be started.
std::optional<std::string> spawn_unwaited(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quarvel::platform
