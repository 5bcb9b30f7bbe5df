#include "workspace/ws_messages.h"

#include "workspace/json_text.h"

namespace quarvel {

using ws_json::Object;

std::string_view capture_subject_name(CaptureSubject s) {
  switch (s) {
    case CaptureSubject::device: return "device";
    case CaptureSubject::trigger: return "trigger";
    case CaptureSubject::probes: return "probes";
    case CaptureSubject::clock: return "clock";
  }
  return "device";
}

std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen,
                          const std::optional<std::string>& detail) {
  Object o("state");
  o.str("state", state).i64("last_sample", last_sample).u64("data_gen", data_gen);
  if (detail) o.str("detail", *detail);
  return o.done();
}

std::string progress_message(int64_t last_sample, uint64_t data_gen) {
  return Object("progress").i64("last_sample", last_sample).u64("data_gen", data_gen).done();
}

std::string pretrig_progress_message(int64_t ms_left, int64_t ms_total) {
  return Object("pretrig_progress").i64("ms_left", ms_left).i64("ms_total", ms_total).done();
}

std::string trigger_count_message(uint32_t count) { return Object("trigger_count").u64("count", count).done(); }

std::string capture_refused_message(std::string_view reason, CaptureSubject subject) {
  return Object("capture_refused").str("reason", reason).str("subject", capture_subject_name(subject)).done();
}

std::string log_message(std::string_view line) { return Object("log").str("line", line).done(); }

std::string log_history_message(const std::vector<std::string>& lines) {
  return Object("log_history").raw("lines", ws_json::string_array(lines)).done();
}

std::string workspace_closed_message(uint64_t workspace_id) {
  return Object("workspace_closed").u64("workspace_id", workspace_id).done();
}

std::string file_state_message(const std::optional<std::string>& path, bool dirty, bool legacy) {
  return Object("file_state").opt_str("path", path).boolean("dirty", dirty).boolean("legacy", legacy).done();
}

}  // namespace quarvel
