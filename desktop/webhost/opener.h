// Hands links and paths to the system's default programs.
#pragma once

#include <filesystem>
#include <string>

namespace quarvel::desktop {

// Both answer the system's error text, empty on success.
std::string open_url_externally(const std::string& url);
std::string open_path_externally(const std::filesystem::path& path, bool reveal);

}  // namespace quarvel::desktop
