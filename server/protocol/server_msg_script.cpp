// Key tables of the script library messages.
#include "protocol/server_msg_script.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct EnumTexts<ScriptSyncStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"started", "offline", "done"};
};

template <>
struct Keys<LibraryScriptInfo> {
  using T = LibraryScriptInfo;
  static constexpr auto fields = std::tuple{
      field("file_name", &T::file_name),
      field("name", &T::name),
      field("version", &T::version),
      field("author", &T::author),
      field("description", &T::description),
      field("help_url", &T::help_url),
      field("capabilities", &T::capabilities),
      field("origin_url", &T::origin_url),
      field("modified", &T::modified),
      field("file_access", &T::file_access),
  };
};

template <>
struct Keys<OnlineScriptEntry> {
  using T = OnlineScriptEntry;
  static constexpr auto fields = std::tuple{
      field("name", &T::name),
      field("version", &T::version),
      field("author", &T::author),
      field("url", &T::url),
      field("description", &T::description),
      field("help_url", &T::help_url),
      field("release_notes", &T::release_notes),
  };
};

template <>
struct Keys<ScriptDetailInfo> {
  using T = ScriptDetailInfo;
  static constexpr auto fields = std::tuple{
      field("file_name", &T::file_name),
      field("path", &T::path),
      field("url", &T::url),
      field("name", &T::name),
      field("version", &T::version),
      field("author", &T::author),
      field("description", &T::description),
      field("help_url", &T::help_url),
      field("release_notes", &T::release_notes),
      field("capabilities", &T::capabilities),
  };
};

template <>
struct Keys<ScriptUsageEntry> {
  using T = ScriptUsageEntry;
  static constexpr auto fields = std::tuple{field("file_name", &T::file_name), field("instances", &T::instances),
                                            field("workspaces", &T::workspaces)};
};

template <>
struct Keys<server_msg::Scripts> {
  using T = server_msg::Scripts;
  static constexpr std::string_view tag = "scripts";
  static constexpr auto fields =
      std::tuple{field("scripts", &T::scripts), field("library_dir", &T::library_dir),
                 field("library_dir_pinned", &T::library_dir_pinned), field("vscode_path", &T::vscode_path)};
};

template <>
struct Keys<server_msg::ScriptSync> {
  using T = server_msg::ScriptSync;
  static constexpr std::string_view tag = "script_sync";
  static constexpr auto fields =
      std::tuple{field("status", &T::status), field("downloaded", &T::downloaded), field("updated", &T::updated),
                 field("skipped", &T::skipped), field("failed", &T::failed), field("error", &T::error)};
};

template <>
struct Keys<server_msg::ScriptFileAccessRequest> {
  using T = server_msg::ScriptFileAccessRequest;
  static constexpr std::string_view tag = "script_file_access_request";
  static constexpr auto fields = std::tuple{field("file_name", &T::file_name), field("path", &T::path)};
};

template <>
struct Keys<server_msg::OnlineScripts> {
  using T = server_msg::OnlineScripts;
  static constexpr std::string_view tag = "online_scripts";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("scripts", &T::scripts), field("error", &T::error)};
};

template <>
struct Keys<server_msg::ScriptDetails> {
  using T = server_msg::ScriptDetails;
  static constexpr std::string_view tag = "script_details";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("details", &T::details), field("error", &T::error)};
};

template <>
struct Keys<server_msg::ScriptOpResult> {
  using T = server_msg::ScriptOpResult;
  static constexpr std::string_view tag = "script_op_result";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("error", &T::error), field("affected", &T::affected),
                 field("skipped_modified", &T::skipped_modified), field("failed", &T::failed)};
};

template <>
struct Keys<server_msg::ScriptUsage> {
  using T = server_msg::ScriptUsage;
  static constexpr std::string_view tag = "script_usage";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("usage", &T::usage)};
};

template <>
struct Keys<server_msg::ScriptGui> {
  using T = server_msg::ScriptGui;
  static constexpr std::string_view tag = "script_gui";
  static constexpr auto fields =
      std::tuple{field("id", &T::id), field("n_pages", &T::n_pages), field("page", &T::page),
                 field("items", &T::items), field("error", &T::error, Form::empty_as_null), field("logs", &T::logs)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::Scripts&, std::string&);
template void write_server_msg(const server_msg::ScriptSync&, std::string&);
template void write_server_msg(const server_msg::ScriptFileAccessRequest&, std::string&);
template void write_server_msg(const server_msg::OnlineScripts&, std::string&);
template void write_server_msg(const server_msg::ScriptDetails&, std::string&);
template void write_server_msg(const server_msg::ScriptOpResult&, std::string&);
template void write_server_msg(const server_msg::ScriptUsage&, std::string&);
template void write_server_msg(const server_msg::ScriptGui&, std::string&);

}  // namespace quarvel
