// The JSON texts of the server messages a workspace broadcasts itself or
// hands to a client that opens it, written by the one server-message writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/capture_request.h"
#include "model/capture_subject.h"
#include "model/channel_desc.h"
#include "protocol/server_msg_query.h"
#include "workspace/analysis_parts.h"

namespace quarvel {

// Without a detail. Its own overload rather than a defaulted argument: the
// temporary empty optional of a default made g++ 12 warn that its string
// may be used uninitialized (-Wmaybe-uninitialized, at -O3).
std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen);
std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen,
                          const std::optional<std::string>& detail);
std::string progress_message(int64_t last_sample, uint64_t data_gen);
std::string pretrig_progress_message(int64_t ms_left, int64_t ms_total);
std::string trigger_count_message(uint32_t count);
std::string capture_refused_message(std::string_view reason, CaptureSubject subject);
std::string log_message(std::string_view line);
std::string log_history_message(const std::vector<std::string>& lines);
std::string workspace_closed_message(uint64_t workspace_id);
std::string file_state_message(const std::optional<std::string>& path, bool dirty, bool legacy);

std::string ui_state_message(std::string_view state);
std::string io_done_message(std::string_view op, std::string_view path, const std::optional<std::string>& error);

std::string_view capture_subject_name(CaptureSubject s);

// `hello`: what a client that opens or attaches to the workspace learns first.
struct HelloFields {
  uint64_t workspace_id = 0;
  std::string device_name;
  uint64_t sample_rate = 0;
  uint64_t requested_samples = 0;
  std::vector<ChannelDesc> channels;
  std::string state;  // "idle" without a capture session
  int64_t last_sample = 0;
  uint64_t data_gen = 0;
};
std::string hello_message(const HelloFields& f);
std::string decoders_message(const std::vector<DecoderInstance>& decoders);

// `capture_config`: the stored settings with their defaults filled in.
struct CaptureConfigFields {
  uint64_t sample_rate = 0;
  uint64_t requested_samples = 0;
  CaptureRequest request;
  uint32_t trigger_count = 0;
  std::vector<uint16_t> edited_channels;
};
std::string capture_config_message(const CaptureConfigFields& f);

std::string overlay_message(bool active, bool can_undo, bool can_redo,
                            std::vector<OverlayChannelInfo> channels = {});
std::string annotations_message(const Annotations& a);
std::string pattern_generator_message(const std::optional<PatternGeneratorAttachment>& g, bool paused,
                                      bool generate_on_trigger);
std::string generation_message(const GenerationState& g);
std::string pattern_preview_message(std::string_view status, const std::optional<std::string>& error,
                                    const std::vector<std::string>& logs);
std::string decode_progress_message(uint32_t instance_id, uint8_t progress, uint64_t items, uint64_t sub_items,
                                    bool done);

}  // namespace quarvel
