// Messages about the script library, the online script list and script
// configuration forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/gui_item.h"
#include "model/script_caps.h"

namespace quarvel {

enum class ScriptSyncStatus : std::uint8_t { started, offline, done };

// One script of the local library.
struct LibraryScriptInfo {
  std::string file_name;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string help_url;
  ScriptCaps capabilities;
  std::string origin_url;
  bool modified = false;
  bool file_access = false;
};

// One entry of the online script list.
struct OnlineScriptEntry {
  std::string name;
  std::string version;
  std::string author;
  std::string url;
  std::string description;
  std::string help_url;
  std::string release_notes;
};

struct ScriptDetailInfo {
  std::string file_name;
  std::string path;
  std::string url;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::string help_url;
  std::string release_notes;
  ScriptCaps capabilities;
};

struct ScriptUsageEntry {
  std::string file_name;
  std::uint32_t instances = 0;
  std::uint32_t workspaces = 0;
};

}  // namespace quarvel

namespace quarvel::server_msg {

struct Scripts {
  std::vector<LibraryScriptInfo> scripts;
  std::string library_dir;
  bool library_dir_pinned = false;
  std::optional<std::string> vscode_path;
};

struct ScriptSync {
  ScriptSyncStatus status = ScriptSyncStatus::started;
  std::uint32_t downloaded = 0;
  std::uint32_t updated = 0;
  std::uint32_t skipped = 0;
  std::uint32_t failed = 0;
  std::optional<std::string> error;  // with "offline": why
};

struct ScriptFileAccessRequest {
  std::string file_name;
  std::string path;
};

struct OnlineScripts {
  std::uint32_t id = 0;  // 0 when the server fetched the list by itself
  std::vector<OnlineScriptEntry> scripts;
  std::optional<std::string> error;
};

struct ScriptDetails {
  std::uint32_t id = 0;
  std::optional<ScriptDetailInfo> details;
  std::optional<std::string> error;
};

struct ScriptOpResult {
  std::uint32_t id = 0;
  std::optional<std::string> error;
  std::vector<std::string> affected;
  std::vector<std::string> skipped_modified;
  std::vector<std::string> failed;
};

struct ScriptUsage {
  std::uint32_t id = 0;
  std::vector<ScriptUsageEntry> usage;
};

struct ScriptGui {
  std::uint32_t id = 0;
  std::uint32_t n_pages = 1;
  std::uint32_t page = 0;
  std::vector<GuiItem> items;
  std::optional<std::string> error;  // an empty text is written null
  std::vector<std::string> logs;
};

}  // namespace quarvel::server_msg
