// Messages about the script library, the online script list and script
// configuration forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "model/gui_item.h"
#include "model/script_caps.h"

namespace quarvel {

// The enumerator names double as the status text in JSON: done is written "done", so renaming one
// changes the message.
enum class ScriptSyncStatus : std::uint8_t { started, offline, done };
BOOST_DESCRIBE_ENUM(ScriptSyncStatus, started, offline, done)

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
// The list sets which fields are described; a field left out of it still compiles but stays
// invisible to code that walks the description. The tests expect the JSON keys in this order.
BOOST_DESCRIBE_STRUCT(LibraryScriptInfo, (), (file_name, name, version, author, description, help_url, capabilities, origin_url, modified, file_access))

// One entry of the online script list.
struct OnlineScriptEntry {
  std::string name;
  std::string version;
  std::string author;
  // Fourth here but third in ScriptDetailInfo. The fields of this struct are all strings, so two
  // swapped values in a positional initializer still compile.
  std::string url;
  std::string description;
  std::string help_url;
  std::string release_notes;
};
BOOST_DESCRIBE_STRUCT(OnlineScriptEntry, (), (name, version, author, url, description, help_url, release_notes))

struct ScriptDetailInfo {
  std::string file_name;
  // A plain string has no null state, so a script described by its url alone has "" here and in
  // file_name, as in the SPI test case.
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
BOOST_DESCRIBE_STRUCT(ScriptDetailInfo, (), (file_name, path, url, name, version, author, description, help_url, release_notes, capabilities))

struct ScriptUsageEntry {
  std::string file_name;
  std::uint32_t instances = 0;
  std::uint32_t workspaces = 0;
};
BOOST_DESCRIBE_STRUCT(ScriptUsageEntry, (), (file_name, instances, workspaces))

}  // namespace quarvel

namespace quarvel::server_msg {

struct Scripts {
  // Written as the "type" key ahead of the described fields. Being static, it takes no part in
  // aggregate initialization, so Scripts{...} begins with the scripts list.
  static constexpr std::string_view kTag = "scripts";
  std::vector<LibraryScriptInfo> scripts;
  std::string library_dir;
  bool library_dir_pinned = false;
  // Without a value the key stays in the message and holds null.
  std::optional<std::string> vscode_path;
};
BOOST_DESCRIBE_STRUCT(Scripts, (), (scripts, library_dir, library_dir_pinned, vscode_path))

struct ScriptSync {
  static constexpr std::string_view kTag = "script_sync";
  ScriptSyncStatus status = ScriptSyncStatus::started;
  // The four counters are separate numbers: a finished sync may report 3 downloaded, 1 updated, 20
  // skipped and 2 failed.
  std::uint32_t downloaded = 0;
  std::uint32_t updated = 0;
  std::uint32_t skipped = 0;
  std::uint32_t failed = 0;
  std::optional<std::string> error;  // with "offline": why
};
BOOST_DESCRIBE_STRUCT(ScriptSync, (), (status, downloaded, updated, skipped, failed, error))

struct ScriptFileAccessRequest {
  static constexpr std::string_view kTag = "script_file_access_request";
  std::string file_name;
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ScriptFileAccessRequest, (), (file_name, path))

struct OnlineScripts {
  static constexpr std::string_view kTag = "online_scripts";
  std::uint32_t id = 0;  // 0 when the server fetched the list by itself
  std::vector<OnlineScriptEntry> scripts;
  // Tells a failed fetch from a list that is merely empty, since scripts can be [] either way.
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(OnlineScripts, (), (id, scripts, error))

struct ScriptDetails {
  static constexpr std::string_view kTag = "script_details";
  std::uint32_t id = 0;
  // Details and error are separate optionals, and the type does not stop both from being set or
  // both from being empty; the tested messages fill exactly one.
  std::optional<ScriptDetailInfo> details;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(ScriptDetails, (), (id, details, error))

struct ScriptOpResult {
  static constexpr std::string_view kTag = "script_op_result";
  std::uint32_t id = 0;
  // Concerns the operation as a whole. A single script that failed goes into the failed list while
  // this stays null, as with "c.js: 404".
  std::optional<std::string> error;
  std::vector<std::string> affected;
  std::vector<std::string> skipped_modified;
  std::vector<std::string> failed;
};
BOOST_DESCRIBE_STRUCT(ScriptOpResult, (), (id, error, affected, skipped_modified, failed))

struct ScriptUsage {
  static constexpr std::string_view kTag = "script_usage";
  std::uint32_t id = 0;
  std::vector<ScriptUsageEntry> usage;
};
BOOST_DESCRIBE_STRUCT(ScriptUsage, (), (id, usage))

struct ScriptGui {
  static constexpr std::string_view kTag = "script_gui";
  std::uint32_t id = 0;
  std::uint32_t n_pages = 1;
  // Counts from 0, so the last of 2 pages is page 1.
  std::uint32_t page = 0;
  std::vector<GuiItem> items;
  std::optional<std::string> error;  // an empty text is written null
  std::vector<std::string> logs;
};
BOOST_DESCRIBE_STRUCT(ScriptGui, (), (id, n_pages, page, items, error, logs))

}  // namespace quarvel::server_msg
