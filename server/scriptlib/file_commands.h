// The page's library commands: create from the template, rename,
// duplicate, delete, import a text, and grant or revoke file access.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "model/script_caps.h"

namespace quarvel::scriptlib::library {

struct NewScript {
  std::string file_name;
  std::string name;
  std::string author;
  std::string author_url;
  std::string description;
  ScriptCaps capabilities;
};

using NameResult = Result<std::string, std::string>;
using VoidResult = Result<void, std::string>;

std::string ensure_js_name(std::string_view requested);
std::string script_template(const NewScript& request);

NameResult create_script(const std::filesystem::path& dir, const NewScript& request);
NameResult rename_script(const std::filesystem::path& dir, std::string_view file_name, std::string_view new_name);
NameResult duplicate_script(const std::filesystem::path& dir, std::string_view file_name, std::string_view new_name);
VoidResult delete_script(const std::filesystem::path& dir, std::string_view file_name);
NameResult import_script(const std::filesystem::path& dir, std::string_view file_name, std::string_view source);
VoidResult set_script_file_access(const std::filesystem::path& dir, std::string_view file_name, bool enabled);

// The first free name among name, stem(0).js, stem(1).js, ...
std::string free_script_name(const std::filesystem::path& dir, const std::string& file_name);

// Drops a ledger entry and a grant under `file_name` (the file was replaced
// or removed); holds the ledger lock itself.
void forget_script(const std::filesystem::path& dir, const std::string& file_name, bool ledger_entry, bool grant);

}  // namespace quarvel::scriptlib::library
