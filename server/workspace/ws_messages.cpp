/*
 * Builds the JSON texts sent to clients from workspace values. A message function fills a struct
 * from server_msg and passes it to server_msg_to_json, which does the writing, so no JSON is
 * assembled by hand here. Nothing is kept between calls. What this code adds is conversion:
 * measure names become enum values, unsigned sample counts are clamped to the signed range,
 * missing capture settings get defaults, and markers get their labels.
 */
#include "workspace/ws_messages.h"

#include <array>
#include <cmath>
#include <limits>

#include "protocol/server_msg.h"
#include "protocol/versions.h"

namespace quarvel {
namespace {

// The position of a name is the numeric value of its MeasureKind, because measure_kind() casts the
// index. Reordering or inserting here without the same change in the enum would report results
// under the wrong kind.
constexpr std::array<std::string_view, 18> kMeasureKindNames = {
    "time_total",   "time_high",     "time_low",      "freq_avg",    "freq_min",     "freq_max",
    "duty_avg",     "duty_min",      "duty_max",      "edges",       "rising_edges", "falling_edges",
    "high_longest", "high_shortest", "high_avg",      "low_longest", "low_shortest", "low_avg"};

// Linear search by exact text: "edges" is found at index 9 and becomes MeasureKind 9. An unknown
// name gives nullopt, which annotations_message() uses to leave the entry out.
std::optional<MeasureKind> measure_kind(std::string_view name) {
  for (size_t i = 0; i < kMeasureKindNames.size(); ++i)
    if (kMeasureKindNames[i] == name) return static_cast<MeasureKind>(i);
  return std::nullopt;
}

// Clamps before the cast, since a count above INT64_MAX would otherwise turn negative in the
// message. For example 2^63 is sent as 2^63 - 1, while 5000 passes unchanged.
int64_t signed_count(uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); }

}  // namespace

std::string_view capture_subject_name(CaptureSubject s) {
  switch (s) {
    case CaptureSubject::device: return "device";
    case CaptureSubject::trigger: return "trigger";
    case CaptureSubject::probes: return "probes";
    case CaptureSubject::clock: return "clock";
  }
  // Reached only with a value outside the enumerators above; it keeps the function from running
  // off its end.
  return "device";
}

std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen) {
  server_msg::State msg;
  msg.state = std::string(state);
  msg.last_sample = last_sample;
  msg.data_gen = data_gen;
  return server_msg_to_json(msg);
}

// The braces fill State by position, so the values must follow the member order of the struct. The
// same holds for the other one-line builders below.
std::string state_message(std::string_view state, int64_t last_sample, uint64_t data_gen,
                          const std::optional<std::string>& detail) {
  return server_msg_to_json(server_msg::State{std::string(state), last_sample, data_gen, detail});
}

std::string progress_message(int64_t last_sample, uint64_t data_gen) {
  return server_msg_to_json(server_msg::Progress{last_sample, data_gen});
}

std::string pretrig_progress_message(int64_t ms_left, int64_t ms_total) {
  return server_msg_to_json(server_msg::PretrigProgress{ms_left, ms_total});
}

std::string trigger_count_message(uint32_t count) { return server_msg_to_json(server_msg::TriggerCount{count}); }

std::string capture_refused_message(std::string_view reason, CaptureSubject subject) {
  return server_msg_to_json(server_msg::CaptureRefused{std::string(reason), subject});
}

std::string log_message(std::string_view line) { return server_msg_to_json(server_msg::Log{std::string(line)}); }

std::string log_history_message(const std::vector<std::string>& lines) {
  return server_msg_to_json(server_msg::LogHistory{lines});
}

std::string workspace_closed_message(uint64_t workspace_id) {
  return server_msg_to_json(server_msg::WorkspaceClosed{workspace_id});
}

std::string file_state_message(const std::optional<std::string>& path, bool dirty, bool legacy) {
  return server_msg_to_json(server_msg::FileState{path, dirty, legacy});
}

// The state is carried as a string, not as nested JSON: the text {"zoom":2} arrives with its
// quotes escaped, and the client has to parse it a second time.
std::string ui_state_message(std::string_view state) {
  return server_msg_to_json(server_msg::UiState{std::string(state)});
}

std::string io_done_message(std::string_view op, std::string_view path, const std::optional<std::string>& error) {
  return server_msg_to_json(server_msg::IoDone{std::string(op), std::string(path), error});
}

std::string hello_message(const HelloFields& f) {
  server_msg::Hello msg;
  msg.protocol = PROTOCOL_VERSION;
  msg.workspace_id = f.workspace_id;
  msg.device_name = f.device_name;
  msg.sample_rate = f.sample_rate;
  // Only this count goes through the clamp; the sample rate and data generation are handed over as
  // they are.
  msg.requested_samples = signed_count(f.requested_samples);
  msg.channels = f.channels;
  msg.state = f.state;
  msg.last_sample = f.last_sample;
  msg.data_gen = f.data_gen;
  return server_msg_to_json(msg);
}

// The rate, sample count, trigger count and edited channels come from the fields beside the
// request, not from the request itself. The request supplies the remaining settings.
std::string capture_config_message(const CaptureConfigFields& f) {
  const CaptureRequest& r = f.request;
  server_msg::CaptureConfig msg;
  msg.sample_rate = f.sample_rate;
  msg.requested_samples = signed_count(f.requested_samples);
  // An unset mode is sent as "timing". Below, an unset operation becomes "capture",
  // generator_samples 0 and generator_loop false, so the client sees definite values for these.
  // The other request members are copied without a default.
  msg.mode = r.mode.value_or("timing");
  msg.state_clock_channel = r.state_clock_channel;
  msg.state_edge = r.state_edge;
  msg.logic_levels = r.logic_levels;
  msg.channel_thresholds = r.channel_thresholds;
  msg.industrial = r.industrial;
  msg.pulls = r.pulls;
  msg.probes = r.probes;
  msg.trigger = r.trigger;
  msg.trigger_count = f.trigger_count;
  msg.edited_channels = f.edited_channels;
  msg.operation = r.operation.value_or("capture");
  msg.generator_samples = r.generator_samples.value_or(0);
  msg.generator_loop = r.generator_loop.value_or(false);
  msg.channel_io = r.channel_io;
  msg.differential = r.differential;
  return server_msg_to_json(msg);
}

std::string decoders_message(const std::vector<DecoderInstance>& decoders) {
  server_msg::Decoders msg;
  for (const auto& d : decoders) msg.decoders.push_back({d.id, d.file_name, d.name});
  return server_msg_to_json(msg);
}

// The channel list is taken by value and moved into the message, so a caller that passes a
// temporary or moves its vector avoids a copy.
std::string overlay_message(bool active, bool can_undo, bool can_redo, std::vector<OverlayChannelInfo> channels) {
  return server_msg_to_json(server_msg::Overlay{active, can_undo, can_redo, std::move(channels)});
}

std::string annotations_message(const Annotations& a) {
  server_msg::Annotations msg;
  for (const auto& m : a.markers) {
    // The trigger's marker is told apart by its reserved id alone. It is labelled "T"; other
    // markers get "M" and their id, so id 3 reads "M3".
    const bool trigger = m.id == kTriggerMarkerId;
    msg.markers.push_back({m.id, trigger ? "T" : std::string("M").append(std::to_string(m.id)), m.sample, trigger});
  }
  for (const auto& m : a.measures) {
    MeasureInfo info;
    info.id = m.id;
    info.kind = m.kind;
    info.channel = m.channel;
    info.generator = m.generator;
    info.marker_a = m.marker_a;
    info.marker_b = m.marker_b;
    // Names without a MeasureKind are skipped, so the list sent can be shorter than the stored
    // one: freq_avg, nonsense, edges goes out as freq_avg, edges.
    for (const auto& k : m.kinds)
      if (auto kind = measure_kind(k)) info.kinds.push_back(*kind);
    info.time_precision = m.time_precision;
    info.freq_precision = m.freq_precision;
    info.computing = m.pending;
    // NaN stands in for a missing value because the info holds a plain double. A known kind
    // without a value therefore stays in the list, while an unknown name is dropped.
    for (const auto& [name, value] : m.results)
      if (auto kind = measure_kind(name))  // a value not computed is written null
        info.results.push_back({*kind, value.value_or(std::numeric_limits<double>::quiet_NaN())});
    msg.measures.push_back(std::move(info));
  }
  return server_msg_to_json(msg);
}

// The paused flag comes from the caller, the other generator fields from the attachment. Without
// an attachment the generator stays unset and paused is not sent, but generate_on_trigger still
// is.
std::string pattern_generator_message(const std::optional<PatternGeneratorAttachment>& g, bool paused,
                                      bool generate_on_trigger) {
  server_msg::PatternGenerator msg;
  // One generator per workspace: its instance id is always 1.
  if (g) msg.generator = PatternGeneratorInfo{1, g->file_name, g->name, g->enabled, g->pausable, paused};
  msg.generate_on_trigger = generate_on_trigger;
  return server_msg_to_json(msg);
}

std::string generation_message(const GenerationState& g) {
  server_msg::Generation msg;
  msg.samples = g.samples;
  msg.sample_rate = g.sample_rate;
  msg.data_gen = g.counter;
  // The channel number is the index in g.channels, so the order of that vector is part of the
  // message. The end sample is read from a snapshot taken for each channel in turn.
  for (size_t i = 0; i < g.channels.size(); ++i)
    msg.channels.push_back({static_cast<uint16_t>(i), g.channels[i]->snapshot().end_sample});
  for (const auto& b : g.builders) {
    msg.builders.push_back({b.id, b.file_name, b.name, b.channels, b.state, b.error});
  }
  return server_msg_to_json(msg);
}

std::string pattern_preview_message(std::string_view status, const std::optional<std::string>& error,
                                    const std::vector<std::string>& logs) {
  // Any status other than "started" or "done" is sent as an error, including a misspelt one.
  PatternPreviewStatus s = status == "started" ? PatternPreviewStatus::started
                           : status == "done"  ? PatternPreviewStatus::done
                                               : PatternPreviewStatus::error;
  return server_msg_to_json(server_msg::PatternPreview{s, error, logs});
}

std::string decode_progress_message(uint32_t instance_id, uint8_t progress, uint64_t items, uint64_t sub_items,
                                    bool done) {
  return server_msg_to_json(server_msg::DecodeProgress{instance_id, progress, items, sub_items, done});
}

}  // namespace quarvel
