// Capture messages, the workspace log, and the diagnostics and settings
// messages (crash records, reports, proxy).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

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
BOOST_DESCRIBE_STRUCT(CrashEntry, (), (when, summary))

}  // namespace quarvel

namespace quarvel::server_msg {

// The workspace's capture settings, with the defaults already filled in.
struct CaptureConfig {
  static constexpr std::string_view kTag = "capture_config";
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
BOOST_DESCRIBE_STRUCT(CaptureConfig, (), (sample_rate, requested_samples, mode, state_clock_channel, state_edge, logic_levels, channel_thresholds, industrial, pulls, probes, trigger, trigger_count, edited_channels, operation, generator_samples, generator_loop, channel_io, differential))

struct TriggerCount {
  static constexpr std::string_view kTag = "trigger_count";
  std::uint32_t count = 0;
};
BOOST_DESCRIBE_STRUCT(TriggerCount, (), (count))

struct State {
  static constexpr std::string_view kTag = "state";
  std::string state;
  std::int64_t last_sample = 0;
  std::uint64_t data_gen = 0;
  std::optional<std::string> detail;  // left out of the text when absent
};
BOOST_DESCRIBE_STRUCT(State, (), (state, last_sample, data_gen, detail))

struct Progress {
  static constexpr std::string_view kTag = "progress";
  std::int64_t last_sample = 0;
  std::uint64_t data_gen = 0;
};
BOOST_DESCRIBE_STRUCT(Progress, (), (last_sample, data_gen))

struct PretrigProgress {
  static constexpr std::string_view kTag = "pretrig_progress";
  std::int64_t ms_left = 0;
  std::int64_t ms_total = 0;
};
BOOST_DESCRIBE_STRUCT(PretrigProgress, (), (ms_left, ms_total))

struct Log {
  static constexpr std::string_view kTag = "log";
  std::string line;
};
BOOST_DESCRIBE_STRUCT(Log, (), (line))

struct CaptureRefused {
  static constexpr std::string_view kTag = "capture_refused";
  std::string reason;
  CaptureSubject subject = CaptureSubject::device;
};
BOOST_DESCRIBE_STRUCT(CaptureRefused, (), (reason, subject))

struct LogHistory {
  static constexpr std::string_view kTag = "log_history";
  std::vector<std::string> lines;
};
BOOST_DESCRIBE_STRUCT(LogHistory, (), (lines))

struct NextTransition {
  static constexpr std::string_view kTag = "next_transition";
  std::uint32_t id = 0;
  std::optional<std::int64_t> sample;
};
BOOST_DESCRIBE_STRUCT(NextTransition, (), (id, sample))

struct CrashState {
  static constexpr std::string_view kTag = "crash_state";
  std::vector<CrashEntry> crashes;
  std::string log_dir;
  // Whether send_report has an address to send to: without one the page offers no sending.
  bool can_send_report = false;
};
BOOST_DESCRIBE_STRUCT(CrashState, (), (crashes, log_dir, can_send_report))

struct ReportText {
  static constexpr std::string_view kTag = "report_text";
  std::uint32_t id = 0;
  std::string text;
};
BOOST_DESCRIBE_STRUCT(ReportText, (), (id, text))

struct ReportSent {
  static constexpr std::string_view kTag = "report_sent";
  std::uint32_t id = 0;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(ReportSent, (), (id, error))

// Carries whether a password is stored, never the password.
struct ProxyState {
  static constexpr std::string_view kTag = "proxy_state";
  ProxyMode mode = ProxyMode::direct;
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  bool has_password = false;
  std::optional<std::string> effective;
  std::optional<std::string> note;
};
BOOST_DESCRIBE_STRUCT(ProxyState, (), (mode, host, port, user, has_password, effective, note))

}  // namespace quarvel::server_msg
