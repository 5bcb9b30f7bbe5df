// Messages that open, describe, list and close workspaces and report the
// file operations run on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "model/channel_desc.h"
#include "protocol/versions.h"

namespace quarvel {

// One open workspace in the `workspaces` list.
struct WorkspaceEntry {
  // Uses the full 64-bit range: the tests expect 18446744073709551615 as a bare number, not as
  // text or -1.
  std::uint64_t workspace_id = 0;
  std::string device;
  std::string device_name;
  std::string state;
  std::int64_t last_sample = 0;
  std::uint64_t sample_rate = 0;
  // Signed, unlike sample_rate; the tests send -1 for a workspace that is capturing.
  std::int64_t requested_samples = 0;
  std::uint32_t decoders = 0;
  std::uint32_t clients = 0;
  bool capturing = false;
};
BOOST_DESCRIBE_STRUCT(WorkspaceEntry, (), (workspace_id, device, device_name, state, last_sample, sample_rate, requested_samples, decoders, clients, capturing))

// One autosave file of an earlier run that can be loaded back.
struct RecoverableAutosave {
  std::string path;
  std::string device_name;
  std::string saved_at;  // "%Y-%m-%d %H:%M"
  std::uint64_t bytes = 0;
};
BOOST_DESCRIBE_STRUCT(RecoverableAutosave, (), (path, device_name, saved_at, bytes))

}  // namespace quarvel

namespace quarvel::server_msg {

struct Hello {
  static constexpr std::string_view kTag = "hello";
  // Filled in by default, so code that sets fields by name need not supply it. A positional
  // Hello{...} has to give the version as its first value.
  std::uint32_t protocol = PROTOCOL_VERSION;
  std::uint64_t workspace_id = 0;
  std::string device_name;
  std::uint64_t sample_rate = 0;
  std::int64_t requested_samples = 0;
  std::vector<ChannelDesc> channels;
  std::string state;  // "idle" without a capture session
  std::int64_t last_sample = 0;
  std::uint64_t data_gen = 0;
};
BOOST_DESCRIBE_STRUCT(Hello, (), (protocol, workspace_id, device_name, sample_rate, requested_samples, channels, state, last_sample, data_gen))

struct FileInfo {
  static constexpr std::string_view kTag = "file_info";
  std::uint32_t id = 0;
  std::string device;
  std::string device_name;
  // A plain count here, whereas Hello lists the channels themselves under the same key.
  std::uint32_t channels = 0;
  std::uint64_t sample_rate = 0;
  std::int64_t requested_samples = 0;
  // In the tested failure the other fields are "" and 0 but still written, so a reader must look
  // at error before using them.
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(FileInfo, (), (id, device, device_name, channels, sample_rate, requested_samples, error))

struct AutosaveState {
  static constexpr std::string_view kTag = "autosave_state";
  bool enabled = false;
  std::uint32_t interval_s = 0;
  std::uint32_t max_mb = 0;
  std::string dir;
  std::vector<RecoverableAutosave> recovered;
};
BOOST_DESCRIBE_STRUCT(AutosaveState, (), (enabled, interval_s, max_mb, dir, recovered))

struct WorkspaceDuplicated {
  static constexpr std::string_view kTag = "workspace_duplicated";
  // Separate from workspace_id and narrower: a message with id 11 can name workspace 4.
  std::uint32_t id = 0;
  std::uint64_t workspace_id = 0;
};
BOOST_DESCRIBE_STRUCT(WorkspaceDuplicated, (), (id, workspace_id))

struct IoProgress {
  static constexpr std::string_view kTag = "io_progress";
  std::string op;  // "load", "save", "export" or "overlay"
  std::uint32_t done = 0;
  // Starts at 0, so a reader that computes a share such as 37 of 100 has to allow for a zero
  // total.
  std::uint32_t total = 0;
};
BOOST_DESCRIBE_STRUCT(IoProgress, (), (op, done, total))

struct IoDone {
  static constexpr std::string_view kTag = "io_done";
  std::string op;
  // May be "", as in the cancelled overlay case, where op and error alone tell what happened.
  std::string path;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(IoDone, (), (op, path, error))

struct FileState {
  static constexpr std::string_view kTag = "file_state";
  // Null stands for a workspace that was never saved, which the tests pair with dirty set to true.
  std::optional<std::string> path;
  bool dirty = false;
  bool legacy = false;
};
BOOST_DESCRIBE_STRUCT(FileState, (), (path, dirty, legacy))

struct UiState {
  static constexpr std::string_view kTag = "ui_state";
  // Carried as plain text. If it holds JSON it is escaped like other strings, so {"zoom":1.5}
  // arrives inside quotes and the reader has to parse it a second time.
  std::string state;
};
BOOST_DESCRIBE_STRUCT(UiState, (), (state))

struct Workspaces {
  static constexpr std::string_view kTag = "workspaces";
  std::uint32_t id = 0;
  std::vector<WorkspaceEntry> workspaces;
};
BOOST_DESCRIBE_STRUCT(Workspaces, (), (id, workspaces))

struct WorkspaceClosed {
  static constexpr std::string_view kTag = "workspace_closed";
  std::uint64_t workspace_id = 0;
};
BOOST_DESCRIBE_STRUCT(WorkspaceClosed, (), (workspace_id))

}  // namespace quarvel::server_msg
