// Builder objects from the script library: a script's
// `Quarvel.load_builder_object("x.js")` calls are rewritten to refer to the
// object that x.js defines, and those definitions are appended to the script.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::script {

// Never fails: its problems become "[error] " lines in `messages`.
std::string load_builder_object(std::string_view source, const std::filesystem::path& folder,
                                std::vector<std::string>& messages);

// The `Quarvel.BuilderObject = { ... }` definition of a library file, from its
// first character to the closing brace; empty when there is none.
std::string_view find_builder_object(std::string_view file);

}  // namespace quarvel::script
