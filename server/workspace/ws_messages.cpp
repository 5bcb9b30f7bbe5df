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

namespace quarvel {
namespace {

using ws_json::append_double;
using ws_json::append_float;
using ws_json::append_string;

std::string floats(const std::vector<float>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    append_float(out, v[i]);
  }
  return out + "]";
}

template <class T>
std::string ints(const std::vector<T>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(v[i]);
  }
  return out + "]";
}

std::string bools(const std::vector<bool>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::string(v[i] ? "true" : "false");
  return out + "]";
}

std::string opt_real(const std::optional<double>& v) {
  if (!v) return "null";
  std::string out;
  append_double(out, *v);
  return out;
}

std::string trigger_def(const TriggerDefDesc& d) {
  using D = TriggerDefDesc;
  return std::visit(
      [](const auto& x) -> std::string {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, D::None>) {
          return Object().str("kind", "none").done();
        } else if constexpr (std::is_same_v<V, D::Edge>) {
          return Object().str("kind", "edge").u64("channel", x.channel).str("edge", x.edge).done();
        } else if constexpr (std::is_same_v<V, D::Logic>) {
          return Object().str("kind", "logic").raw("channels", ints(x.channels)).done();
        } else if constexpr (std::is_same_v<V, D::Pulse>) {
          return Object()
              .str("kind", "pulse")
              .u64("channel", x.channel)
              .str("polarity", x.polarity)
              .raw("min_width", opt_real(x.min_width))
              .raw("max_width", opt_real(x.max_width))
              .done();
        } else if constexpr (std::is_same_v<V, D::Steps>) {
          std::vector<std::string> steps;
          for (const auto& st : x.steps)
            steps.push_back(Object()
                                .raw("cells", ws_json::string_array(st.cells))
                                .raw("t_min", opt_real(st.t_min))
                                .raw("t_max", opt_real(st.t_max))
                                .done());
          return Object().str("kind", "steps").raw("steps", ws_json::array(steps)).done();
        } else {
          return Object().str("kind", "ext").str("edge", x.edge).str("impedance", x.impedance).done();
        }
      },
      d.kind);
}

std::string trigger_request(const TriggerRequest& t) {
  std::string pos;
  append_float(pos, t.position);
  return Object()
      .raw("trig_a", trigger_def(t.trig_a))
      .raw("trig_b", trigger_def(t.trig_b))
      .str("sequence", t.sequence)
      .raw("position", pos)
      .str("mode", t.mode)
      .done();
}

}  // namespace

std::string capture_config_message(const CaptureConfigFields& f) {
  const CaptureRequest& r = f.request;
  Object o("capture_config");
  o.u64("sample_rate", f.sample_rate).u64("requested_samples", f.requested_samples);
  o.str("mode", r.mode.value_or("timing"));
  if (r.state_clock_channel) o.u64("state_clock_channel", *r.state_clock_channel);
  else o.null("state_clock_channel");
  o.opt_str("state_edge", r.state_edge);
  o.raw("logic_levels", floats(r.logic_levels)).raw("channel_thresholds", floats(r.channel_thresholds));
  std::vector<std::string> industrial;
  for (const auto& i : r.industrial)
    industrial.push_back(Object().boolean("enabled", i.enabled).str("termination", i.termination).done());
  o.raw("industrial", ws_json::array(industrial));
  o.raw("pulls", ws_json::string_array(r.pulls)).raw("probes", ws_json::string_array(r.probes));
  if (r.trigger) o.raw("trigger", trigger_request(*r.trigger));
  o.u64("trigger_count", f.trigger_count).raw("edited_channels", ints(f.edited_channels));
  o.str("operation", r.operation.value_or("capture"));
  o.i64("generator_samples", r.generator_samples.value_or(0));
  o.boolean("generator_loop", r.generator_loop.value_or(false));
  o.raw("channel_io", ws_json::string_array(r.channel_io)).raw("differential", bools(r.differential));
  return o.done();
}

std::string overlay_message(bool active, bool can_undo, bool can_redo) {
  return Object("overlay")
      .boolean("active", active)
      .boolean("can_undo", can_undo)
      .boolean("can_redo", can_redo)
      .raw("channels", "[]")
      .done();
}

std::string annotations_message(const Annotations& a) {
  std::vector<std::string> markers, measures;
  for (const auto& m : a.markers) {
    const bool trigger = m.id == kTriggerMarkerId;
    markers.push_back(Object()
                          .u64("id", m.id)
                          .str("label", trigger ? "T" : "M" + std::to_string(m.id))
                          .i64("sample", m.sample)
                          .boolean("trigger", trigger)
                          .done());
  }
  for (const auto& m : a.measures) {
    std::vector<std::string> results;
    for (const auto& [kind, value] : m.results)
      results.push_back(Object().str("kind", kind).raw("value", opt_real(value)).done());
    measures.push_back(Object()
                           .u64("id", m.id)
                           .str("kind", m.kind)
                           .u64("channel", m.channel)
                           .boolean("generator", m.generator)
                           .u64("marker_a", m.marker_a)
                           .u64("marker_b", m.marker_b)
                           .raw("kinds", ws_json::string_array(m.kinds))
                           .u64("time_precision", m.time_precision)
                           .u64("freq_precision", m.freq_precision)
                           .boolean("computing", m.pending)
                           .raw("results", ws_json::array(results))
                           .done());
  }
  return Object("annotations").raw("markers", ws_json::array(markers)).raw("measures", ws_json::array(measures)).done();
}

std::string pattern_generator_message(const std::optional<PatternGeneratorAttachment>& g, bool running,
                                      bool generate_on_trigger) {
  Object o("pattern_generator");
  if (g)
    o.raw("generator", Object()
                           .str("file_name", g->file_name)
                           .str("name", g->name)
                           .boolean("enabled", g->enabled)
                           .boolean("pausable", g->pausable)
                           .boolean("running", running)
                           .done());
  else
    o.null("generator");
  return o.boolean("generate_on_trigger", generate_on_trigger).done();
}

std::string generation_message(const GenerationState& g) {
  static constexpr const char* kStates[] = {"building", "built", "error"};
  std::vector<std::string> builders;
  for (const auto& b : g.builders) {
    Object o;
    o.u64("instance_id", b.id).str("file_name", b.file_name).str("name", b.name).raw("channels", ints(b.channels));
    o.str("status", kStates[b.state < 3 ? b.state : 2]);
    if (b.error) o.str("error", *b.error);
    else o.null("error");
    builders.push_back(o.done());
  }
  return Object("generation")
      .i64("samples", g.samples)
      .u64("sample_rate", g.sample_rate)
      .u64("counter", g.counter)
      .u64("channels", g.channels.size())
      .raw("builders", ws_json::array(builders))
      .done();
}

std::string pattern_preview_message(std::string_view status, const std::optional<std::string>& error,
                                    const std::vector<std::string>& logs) {
  return Object("pattern_preview").str("status", status).opt_str("error", error).raw("logs", ws_json::string_array(logs)).done();
}

std::string decode_progress_message(uint32_t instance_id, uint8_t progress, uint64_t items, uint64_t sub_items,
                                    bool done) {
  return Object("decode_progress")
      .u64("instance_id", instance_id)
      .u64("progress", progress)
      .u64("items", items)
      .u64("sub_items", sub_items)
      .boolean("done", done)
      .done();
}

}  // namespace quarvel
