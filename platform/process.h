// Facts about the running process.
#pragma once

#include <filesystem>
#include <optional>

namespace quarvel::platform {

// The running executable's path, or none when it cannot be found.
std::optional<std::filesystem::path> executable_path();

}  // namespace quarvel::platform
