// Capture messages, the workspace log, and the diagnostics and settings
// messages (crash records, reports, proxy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/capture_subject.h"
#include "model/industrial_desc.h"
#include "model/proxy_mode.h"
#include "model/trigger.h"

namespace quarvel {

// One crash record that was waiting when the server started.
struct CrashEntry {
  std::string when;
  std::string summary;
};

}  // namespace quarvel

namespace quarvel::server_msg {

// The workspace's capture settings, with the defaults already filled in.
struct CaptureConfig {
  std::uint64_t sample_rate = 0;
  std::int64_t requested_samples = 0;
  std::string mode;
  std::optional<std::uint16_t> state_clock_channel;
  std::optional<std::string> state_edge;
  std::vector<float> logic_levels;
  std::vector<float> channel_thresholds;
  std::vector<IndustrialDesc> industrial;
  std::vector<std::string> pulls;
  std::vector<std::string> probes;
  std::optional<TriggerRequest> trigger;
  std::uint32_t trigger_count = 0;
  std::vector<std::uint16_t> edited_channels;
  std::string operation;
  std::int64_t generator_samples = 0;
  bool generator_loop = false;
  std::vector<std::string> channel_io;
  std::vector<bool> differential;
};

struct TriggerCount {
  std::uint32_t count = 0;
};

struct State {
  std::string state;
  std::int64_t last_sample = 0;
  std::uint64_t data_gen = 0;
  std::optional<std::string> detail;  // left out of the text when absent
};

struct Progress {
  std::int64_t last_sample = 0;
  std::uint64_t data_gen = 0;
};

struct PretrigProgress {
  std::int64_t ms_left = 0;
  std::int64_t ms_total = 0;
};

struct Log {
  std::string line;
};

struct CaptureRefused {
  std::string reason;
  CaptureSubject subject = CaptureSubject::device;
};

struct LogHistory {
  std::vector<std::string> lines;
};

struct NextTransition {
  std::uint32_t id = 0;
  std::optional<std::int64_t> sample;
};

struct CrashState {
  std::vector<CrashEntry> crashes;
  std::string log_dir;
};

struct ReportText {
  std::uint32_t id = 0;
  std::string text;
};

struct ReportSent {
  std::uint32_t id = 0;
  std::optional<std::string> error;
};

// Carries whether a password is stored, never the password.
struct ProxyState {
  ProxyMode mode = ProxyMode::direct;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  bool has_password = false;
  std::optional<std::string> effective;
  std::optional<std::string> note;
};

}  // namespace quarvel::server_msg
