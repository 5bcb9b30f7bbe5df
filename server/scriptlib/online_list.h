// The online script list: reading script_list.xml, versions, and installing
// and syncing listed scripts into the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "scriptlib/proxy.h"
#include "scriptlib/script_header.h"

namespace quarvel::scriptlib {

struct OnlineScript {
  std::string name, version, url, author, description, help_url, release_notes;
  bool operator==(const OnlineScript&) const = default;
};

struct ScriptListError {
  enum class Kind { network, parse } kind;
  std::string text;
  std::string display() const { return (kind == Kind::network ? "network: " : "parse: ") + text; }
};

struct InstallReport {
  std::vector<std::string> installed;
  std::vector<std::string> skipped_modified;
  std::vector<std::pair<std::string, std::string>> failed;  // entry name, message
};

struct SyncCounts {
  std::uint32_t downloaded = 0, updated = 0, skipped = 0, failed = 0;
};

struct ScriptVersion {
  std::uint64_t major = 0, minor = 0;
};

std::string script_list_url();
Result<std::vector<OnlineScript>, std::string> parse_script_list(std::string_view xml);
Result<std::vector<OnlineScript>, ScriptListError> fetch_script_list(std::string_view url, const ProxySettings& proxy,
                                                                     std::stop_token stop = {});
std::optional<ScriptVersion> parse_script_version(std::string_view text);

namespace library {

bool needs_update(const OnlineScript& entry, const std::vector<ScriptInfo>& index);
// Downloads watch `stop`: a raised token ends the one running and fails the
// ones left.
InstallReport install_scripts(const std::filesystem::path& dir, const std::vector<OnlineScript>& entries,
                              bool overwrite_modified, const ProxySettings& proxy, std::stop_token stop = {});
SyncCounts sync(const std::filesystem::path& dir, const std::vector<OnlineScript>& list, const ProxySettings& proxy,
                std::stop_token stop = {});
Result<std::string, std::string> import_script_url(const std::filesystem::path& dir, std::string_view url,
                                                   const ProxySettings& proxy, std::stop_token stop = {});

// The library file name a download from `url` gets: its last segment with
// query and fragment removed, checked by the script-name rule; a name that
// fails it becomes "script.js".
std::string download_file_name(std::string_view url);

}  // namespace library
}  // namespace quarvel::scriptlib
