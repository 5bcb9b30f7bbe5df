// Facts about the running process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quarvel::platform {

// The running executable's path, or none when it cannot be found.
std::optional<std::filesystem::path> executable_path();

// The memory the system can give without swapping now (MemAvailable), or
// none when it cannot be read.
std::optional<uint64_t> available_memory_bytes();

}  // namespace quarvel::platform
