// The script catalogue the program ships in place of the maker's online
// service: its folder, the file: addresses that name it, and reading a file
// of it for the same download path the http: addresses take.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quarvel::scriptlib {

inline constexpr std::string_view kCatalogueListName = "script_list.xml";

// The folder of the shipped catalogue: share/quarvel/catalogue beside the
// installed program when it holds a list, else the folder the build names.
std::filesystem::path catalogue_dir();

// Whether the address has the file: scheme (any case).
bool is_file_url(std::string_view url);

// The address of a local file (an absolute path), percent-encoded.
std::string file_url(const std::filesystem::path& path);

// The local path a file: address names, or why it names none.
Result<std::filesystem::path, std::string> file_url_path(std::string_view url);

// `relative` read against the address `base` (a bare name replaces base's
// last segment); an address with a scheme is returned unchanged.
std::string resolve_url(std::string_view base, std::string_view relative);

namespace library {

// Reads a file: address for a download: only the list `list_url` names
// (itself a file: address) and the .js files beside it are read; every
// other local file is refused. At most `max_bytes` are read.
Result<std::string, std::string> read_catalogue_file(std::string_view url, std::string_view list_url,
                                                     std::size_t max_bytes);

}  // namespace library
}  // namespace quarvel::scriptlib
