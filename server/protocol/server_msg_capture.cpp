// Key tables of the capture, log and diagnostics messages.
#include "protocol/server_msg_capture.h"

#include "protocol/server_msg_writer.h"

namespace quarvel::wire {

template <>
struct EnumTexts<CaptureSubject> {
  static constexpr std::array<std::string_view, 4> texts = {"device", "trigger", "probes", "clock"};
};

template <>
struct Keys<CrashEntry> {
  using T = CrashEntry;
  static constexpr auto fields = std::tuple{field("when", &T::when), field("summary", &T::summary)};
};

template <>
struct Keys<server_msg::CaptureConfig> {
  using T = server_msg::CaptureConfig;
  static constexpr std::string_view tag = "capture_config";
  static constexpr auto fields = std::tuple{
      field("sample_rate", &T::sample_rate),
      field("requested_samples", &T::requested_samples),
      field("mode", &T::mode),
      field("state_clock_channel", &T::state_clock_channel),
      field("state_edge", &T::state_edge),
      field("logic_levels", &T::logic_levels),
      field("channel_thresholds", &T::channel_thresholds),
      field("industrial", &T::industrial),
      field("pulls", &T::pulls),
      field("probes", &T::probes),
      field("trigger", &T::trigger),
      field("trigger_count", &T::trigger_count),
      field("edited_channels", &T::edited_channels),
      field("operation", &T::operation),
      field("generator_samples", &T::generator_samples),
      field("generator_loop", &T::generator_loop),
      field("channel_io", &T::channel_io),
      field("differential", &T::differential),
  };
};

template <>
struct Keys<server_msg::TriggerCount> {
  using T = server_msg::TriggerCount;
  static constexpr std::string_view tag = "trigger_count";
  static constexpr auto fields = std::tuple{field("count", &T::count)};
};

template <>
struct Keys<server_msg::State> {
  using T = server_msg::State;
  static constexpr std::string_view tag = "state";
  static constexpr auto fields =
      std::tuple{field("state", &T::state), field("last_sample", &T::last_sample), field("data_gen", &T::data_gen),
                 field("detail", &T::detail, Form::omit_if_absent)};
};

template <>
struct Keys<server_msg::Progress> {
  using T = server_msg::Progress;
  static constexpr std::string_view tag = "progress";
  static constexpr auto fields = std::tuple{field("last_sample", &T::last_sample), field("data_gen", &T::data_gen)};
};

template <>
struct Keys<server_msg::PretrigProgress> {
  using T = server_msg::PretrigProgress;
  static constexpr std::string_view tag = "pretrig_progress";
  static constexpr auto fields = std::tuple{field("ms_left", &T::ms_left), field("ms_total", &T::ms_total)};
};

template <>
struct Keys<server_msg::Log> {
  using T = server_msg::Log;
  static constexpr std::string_view tag = "log";
  static constexpr auto fields = std::tuple{field("line", &T::line)};
};

template <>
struct Keys<server_msg::CaptureRefused> {
  using T = server_msg::CaptureRefused;
  static constexpr std::string_view tag = "capture_refused";
  static constexpr auto fields = std::tuple{field("reason", &T::reason), field("subject", &T::subject)};
};

template <>
struct Keys<server_msg::LogHistory> {
  using T = server_msg::LogHistory;
  static constexpr std::string_view tag = "log_history";
  static constexpr auto fields = std::tuple{field("lines", &T::lines)};
};

template <>
struct Keys<server_msg::NextTransition> {
  using T = server_msg::NextTransition;
  static constexpr std::string_view tag = "next_transition";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("sample", &T::sample)};
};

template <>
struct Keys<server_msg::CrashState> {
  using T = server_msg::CrashState;
  static constexpr std::string_view tag = "crash_state";
  static constexpr auto fields = std::tuple{field("crashes", &T::crashes), field("log_dir", &T::log_dir)};
};

template <>
struct Keys<server_msg::ReportText> {
  using T = server_msg::ReportText;
  static constexpr std::string_view tag = "report_text";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("text", &T::text)};
};

template <>
struct Keys<server_msg::ReportSent> {
  using T = server_msg::ReportSent;
  static constexpr std::string_view tag = "report_sent";
  static constexpr auto fields = std::tuple{field("id", &T::id), field("error", &T::error)};
};

template <>
struct Keys<server_msg::ProxyState> {
  using T = server_msg::ProxyState;
  static constexpr std::string_view tag = "proxy_state";
  static constexpr auto fields =
      std::tuple{field("mode", &T::mode),     field("host", &T::host),
                 field("port", &T::port),     field("user", &T::user),
                 field("has_password", &T::has_password), field("effective", &T::effective),
                 field("note", &T::note)};
};

}  // namespace quarvel::wire

namespace quarvel {

template void write_server_msg(const server_msg::CaptureConfig&, std::string&);
template void write_server_msg(const server_msg::TriggerCount&, std::string&);
template void write_server_msg(const server_msg::State&, std::string&);
template void write_server_msg(const server_msg::Progress&, std::string&);
template void write_server_msg(const server_msg::PretrigProgress&, std::string&);
template void write_server_msg(const server_msg::Log&, std::string&);
template void write_server_msg(const server_msg::CaptureRefused&, std::string&);
template void write_server_msg(const server_msg::LogHistory&, std::string&);
template void write_server_msg(const server_msg::NextTransition&, std::string&);
template void write_server_msg(const server_msg::CrashState&, std::string&);
template void write_server_msg(const server_msg::ReportText&, std::string&);
template void write_server_msg(const server_msg::ReportSent&, std::string&);
template void write_server_msg(const server_msg::ProxyState&, std::string&);

}  // namespace quarvel
