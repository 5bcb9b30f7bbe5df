// Key tables of the session and workspace messages.
#include "protocol/server_msg_session.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct Keys<WorkspaceEntry> {
  using T = WorkspaceEntry;
  static constexpr auto fields = std::tuple{
      field("workspace_id", &T::workspace_id),
      field("device", &T::device),
      field("device_name", &T::device_name),
      field("state", &T::state),
      field("last_sample", &T::last_sample),
      field("sample_rate", &T::sample_rate),
      field("requested_samples", &T::requested_samples),
      field("decoders", &T::decoders),
      field("clients", &T::clients),
      field("capturing", &T::capturing),
  };
};

template <>
struct Keys<RecoverableAutosave> {
  using T = RecoverableAutosave;
  static constexpr auto fields = std::tuple{field("path", &T::path), field("device_name", &T::device_name),
                                            field("saved_at", &T::saved_at), field("bytes", &T::bytes)};
};

template <>
struct Keys<server_msg::Hello> {
  using T = server_msg::Hello;
  static constexpr std::string_view tag = "hello";
  static constexpr auto fields = std::tuple{
      field("protocol", &T::protocol),
      field("workspace_id", &T::workspace_id),
      field("device_name", &T::device_name),
      field("sample_rate", &T::sample_rate),
      field("requested_samples", &T::requested_samples),
      field("channels", &T::channels),
      field("state", &T::state),
      field("last_sample", &T::last_sample),
      field("data_gen", &T::data_gen),
  };
};

template <>
struct Keys<server_msg::FileInfo> {
  using T = server_msg::FileInfo;
  static constexpr std::string_view tag = "file_info";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("device", &T::device),
      field("device_name", &T::device_name),
      field("channels", &T::channels),
      field("sample_rate", &T::sample_rate),
      field("requested_samples", &T::requested_samples),
      field("error", &T::error),
  };
};

template <>
struct Keys<server_msg::AutosaveState> {
  using T = server_msg::AutosaveState;
  static constexpr std::string_view tag = "autosave_state";
  static constexpr auto fields =
      std::tuple{field("enabled", &T::enabled), field("interval_s", &T::interval_s), field("max_mb", &T::max_mb),
                 field("dir", &T::dir), field("recovered", &T::recovered)};
};

template <>
struct Keys<server_msg::WorkspaceDuplicated> {
  using T = server_msg::WorkspaceDuplicated;
  static constexpr std::string_view tag = "workspace_duplicated";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("workspace_id", &T::workspace_id)};
};

template <>
struct Keys<server_msg::IoProgress> {
  using T = server_msg::IoProgress;
  static constexpr std::string_view tag = "io_progress";
  static constexpr auto fields = std::tuple{field("op", &T::op), field("done", &T::done), field("total", &T::total)};
};

template <>
struct Keys<server_msg::IoDone> {
  using T = server_msg::IoDone;
  static constexpr std::string_view tag = "io_done";
  static constexpr auto fields = std::tuple{field("op", &T::op), field("path", &T::path), field("error", &T::error)};
};

template <>
struct Keys<server_msg::FileState> {
  using T = server_msg::FileState;
  static constexpr std::string_view tag = "file_state";
  static constexpr auto fields =
      std::tuple{field("path", &T::path), field("dirty", &T::dirty), field("legacy", &T::legacy)};
};

template <>
struct Keys<server_msg::UiState> {
  using T = server_msg::UiState;
  static constexpr std::string_view tag = "ui_state";
  static constexpr auto fields = std::tuple{field("state", &T::state)};
};

template <>
struct Keys<server_msg::Workspaces> {
  using T = server_msg::Workspaces;
  static constexpr std::string_view tag = "workspaces";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("workspaces", &T::workspaces)};
};

template <>
struct Keys<server_msg::WorkspaceClosed> {
  using T = server_msg::WorkspaceClosed;
  static constexpr std::string_view tag = "workspace_closed";
  static constexpr auto fields = std::tuple{field("workspace_id", &T::workspace_id)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::Hello&, std::string&);
template void write_server_msg(const server_msg::FileInfo&, std::string&);
template void write_server_msg(const server_msg::AutosaveState&, std::string&);
template void write_server_msg(const server_msg::WorkspaceDuplicated&, std::string&);
template void write_server_msg(const server_msg::IoProgress&, std::string&);
template void write_server_msg(const server_msg::IoDone&, std::string&);
template void write_server_msg(const server_msg::FileState&, std::string&);
template void write_server_msg(const server_msg::UiState&, std::string&);
template void write_server_msg(const server_msg::Workspaces&, std::string&);
template void write_server_msg(const server_msg::WorkspaceClosed&, std::string&);

}  // namespace quarvel
