// The server-level script library requests between the connection task and
// the library: the library folder choice, one script's details and which
// workspaces use which script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/server_state.h"
#include "core/result.h"
#include "protocol/server_msg.h"
#include "scriptlib/proxy.h"

namespace quarvel::app {

// Stores the library folder for the next start: the folder now in effect
// (an empty path clears the choice) or the error text.
Result<std::string, std::string> set_scripts_dir(std::string_view path);

// A library script by its file name, else a script downloaded from `url`.
server_msg::ScriptDetails script_details(std::uint32_t id, const std::filesystem::path& library_dir,
                                         const std::optional<std::string>& file_name,
                                         const std::optional<std::string>& url, const scriptlib::ProxySettings& proxy,
                                         std::stop_token stop = {});

// Per script file: how many instances use it and in how many workspaces,
// sorted by file name.
std::vector<ScriptUsageEntry> script_usage(const ServerState& state);
// The same over the files each workspace uses (decoders, then its pattern
// generator).
std::vector<ScriptUsageEntry> count_script_usage(const std::vector<std::vector<std::string>>& files_per_workspace);

}  // namespace quarvel::app
