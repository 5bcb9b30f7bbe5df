// Paths of the library folder: the script-name rule and writing a library
// file through a temporary name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quarvel::scriptlib::library {

// The error text when `requested` is not a bare script name ending in .js,
// or nothing. NUL and control characters are refused with the other
// invalid names.
Result<std::string, std::string> checked_script_name(std::string_view requested);

// The folder joined with the checked, trimmed name. A link inside the
// folder that leads out of it is refused like an invalid name.
Result<std::filesystem::path, std::string> script_path(const std::filesystem::path& dir, std::string_view requested);

// Writes `bytes` to "<file_name>.part" and renames it over the target.
Result<void, std::string> write_file_atomic(const std::filesystem::path& dir, std::string_view file_name,
                                            std::string_view bytes);

// Whether `p` (after links) still lies inside `dir`.
bool stays_inside(const std::filesystem::path& dir, const std::filesystem::path& p);

}  // namespace quarvel::scriptlib::library
