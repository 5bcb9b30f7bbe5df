// The JSON texts of the server messages a workspace broadcasts itself.
// SEAM: every such text is built here and only here; the server-message
// writer of protocol/ is to fill these builders (same names, same fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records/capture_subject.h"

namespace quarvel {

std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen,
                          const std::optional<std::string>& detail = std::nullopt);
std::string progress_message(int64_t last_sample, uint64_t data_gen);
std::string pretrig_progress_message(int64_t ms_left, int64_t ms_total);
std::string trigger_count_message(uint32_t count);
std::string capture_refused_message(std::string_view reason, CaptureSubject subject);
std::string log_message(std::string_view line);
std::string log_history_message(const std::vector<std::string>& lines);
std::string workspace_closed_message(uint64_t workspace_id);
std::string file_state_message(const std::optional<std::string>& path, bool dirty, bool legacy);

std::string_view capture_subject_name(CaptureSubject s);

}  // namespace quarvel
