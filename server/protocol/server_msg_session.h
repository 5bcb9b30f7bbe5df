// Messages that open, describe, list and close workspaces and report the
// file operations run on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/channel_desc.h"
#include "protocol/versions.h"

namespace quarvel {

// One open workspace in the `workspaces` list.
struct WorkspaceEntry {
  std::uint64_t workspace_id = 0;
  std::string device;
  std::string device_name;
  std::string state;
  std::int64_t last_sample = 0;
  std::uint64_t sample_rate = 0;
  std::int64_t requested_samples = 0;
  std::uint32_t decoders = 0;
  std::uint32_t clients = 0;
  bool capturing = false;
};

// One autosave file of an earlier run that can be loaded back.
struct RecoverableAutosave {
  std::string path;
  std::string device_name;
  std::string saved_at;  // "%Y-%m-%d %H:%M"
  std::uint64_t bytes = 0;
};

}  // namespace quarvel

namespace quarvel::server_msg {

struct Hello {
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

struct FileInfo {
  std::uint32_t id = 0;
  std::string device;
  std::string device_name;
  std::uint32_t channels = 0;
  std::uint64_t sample_rate = 0;
  std::int64_t requested_samples = 0;
  std::optional<std::string> error;
};

struct AutosaveState {
  bool enabled = false;
  std::uint32_t interval_s = 0;
  std::uint32_t max_mb = 0;
  std::string dir;
  std::vector<RecoverableAutosave> recovered;
};

struct WorkspaceDuplicated {
  std::uint32_t id = 0;
  std::uint64_t workspace_id = 0;
};

struct IoProgress {
  std::string op;  // "load", "save", "export" or "overlay"
  std::uint32_t done = 0;
  std::uint32_t total = 0;
};

struct IoDone {
  std::string op;
  std::string path;
  std::optional<std::string> error;
};

struct FileState {
  std::optional<std::string> path;
  bool dirty = false;
  bool legacy = false;
};

struct UiState {
  std::string state;
};

struct Workspaces {
  std::uint32_t id = 0;
  std::vector<WorkspaceEntry> workspaces;
};

struct WorkspaceClosed {
  std::uint64_t workspace_id = 0;
};

}  // namespace quarvel::server_msg
