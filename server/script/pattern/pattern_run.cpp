/*
 * Runs a pattern script from start to finish, for a preview or for a device. Both entry points
 * build a PatternState, let run_frame execute the script on it, ask failure_of how the run ended
 * and then move the results out. They differ in the state's device pointer, which start_chunk
 * reads to choose where chunks go.
 */
#include "script/pattern/pattern_run.h"

#include <algorithm>
#include <memory>
#include <stop_token>

#include "script/gui/gui_eval.h"
#include "script/pattern/pattern_api.h"
#include "script/pattern/pattern_device.h"
#include "script/run/script_frame.h"

namespace quarvel::script {

namespace {

// Moves the channels and messages out, so the state is spent afterwards. The length is capped at
// the window, since the last chunk may run past it.
PatternOutput preview_of(PatternState& s) {
  PatternOutput out;
  const int64_t generated = std::min(s.preview.filled(), s.preview.window());
  for (auto& list : s.preview.take_channels()) {
    std::vector<Edge> edges;
    edges.reserve(list.size());
    for (const auto& t : list) edges.push_back({t.at, t.level});
    out.channels.emplace_back(std::move(edges));
  }
  out.logs = std::move(s.messages);
  out.generated = generated;
  out.pausable = s.pausable;
  return out;
}

// The API goes in before the source is evaluated, because top-level code may already use it. The
// entry function is looked up only after that, when the source has defined it.
Result<void, std::string> run_script(ScriptFrame& fr, const std::string& source, const std::shared_ptr<PatternState>& st) {
  if (auto r = fr.install_api([&](engine::Frame& f, engine::Value& api) { return register_pattern_api(f, api, st); });
      !r)
    return r;
  if (auto r = fr.eval_source(source); !r) return r;
  if (auto r = fr.check_configuration(GuiKind::pattern_generator); !r) return r;
  if (!fr.has_function("on_pattern_generate")) return err(std::string("on_pattern_generate not found"));
  return fr.call_entry("on_pattern_generate");
}

std::shared_ptr<PatternState> make_state(const PatternGeneratorRun& run) {
  const auto profile = oci::run_profile(static_cast<uint32_t>(run.context.channel_count));
  // Rate and window are raised to at least 1, so a run with 0 samples still gets a window of 1.
  const uint64_t rate = std::max<uint64_t>(1, run.context.sample_rate);
  auto st = std::make_shared<PatternState>(profile, rate, std::max<int64_t>(1, run.samples));
  st->context = run.context;
  st->gui = GuiDescription::from_items(run.settings, run.file_access);
  st->gui.files_held = run.context.file_paths_held;
  st->file_name = run.file_name;
  return st;
}

// Runs the script against the state; the error decides nothing yet: the
// flags and the recorded failure come first.
Result<void, PatternError> run_frame(const PatternGeneratorRun& run, std::shared_ptr<PatternState>& st,
                                     Result<void, std::string>& ran) {
  // The caller's stop request reaches the native loops through the abort flag.
  std::stop_callback on_stop(run.stop, [abort = st->abort] { abort->store(true); });
  if (run.stop.stop_requested()) st->abort->store(true);
  // Either flag interrupts the script: natives set stop when the preview is full, and the callback
  // above sets abort. The callback captures only the flag, so it adds no share of the state.
  engine::InterruptRule rule;
  rule.flags = {st->stop, st->abort};
  rule.stop = run.stop;
  {
    auto frame = ScriptFrame::create(std::move(rule));
    if (!frame) return err(PatternError{frame.error(), {}});
    ran = run_script(*frame, run.source, st);
  }
  // The block above has destroyed the frame and with it the natives' shares of st. A share that
  // remained would mean something could still touch the state while the results are moved out.
  if (st.use_count() != 1) return err(PatternError{"internal: pattern state still shared", {}});
  return {};
}

// None when the run counts as done.
std::optional<PatternError> failure_of(PatternState& s, Result<void, std::string>& ran) {
  // The order matters: an abort outranks a recorded failure, which outranks the script's own
  // error. That error is dropped when stop is set, because the interruption itself makes the
  // script end with one.
  if (s.abort->load()) return std::nullopt;
  if (s.first_error) return PatternError{*s.first_error, std::move(s.messages)};
  if (!ran && !s.stop->load()) return PatternError{ran.error(), std::move(s.messages)};
  return std::nullopt;
}

}  // namespace

Result<PatternOutput, PatternError> run_pattern(const PatternGeneratorRun& run) {
  auto st = make_state(run);
  Result<void, std::string> ran = err(std::string());
  if (auto r = run_frame(run, st, ran); !r) return err(r.error());
  if (auto failed = failure_of(*st, ran)) return err(std::move(*failed));
  return preview_of(*st);
}

DevicePatternOutcome run_pattern_on_device(const PatternGeneratorRun& run, std::unique_ptr<PatternGenerator> generator) {
  auto st = make_state(run);
  // A borrowed pointer: the parameter owns the generator throughout the run, and on failure
  // destroys it instead of returning it.
  st->device = generator.get();
  Result<void, std::string> ran = err(std::string());
  if (auto r = run_frame(run, st, ran); !r) return DevicePatternFailed{r.error().text, r.error().logs};
  if (auto failed = failure_of(*st, ran)) return DevicePatternFailed{failed->text, failed->logs};
  return DevicePatternDone{std::move(st->messages), st->chunks_generated, st->pausable, std::move(generator)};
}

Result<PatternOutput, PatternError> ScriptPatternEngine::run_pattern(const PatternGeneratorRun& run) {
  return script::run_pattern(run);
}

}  // namespace quarvel::script
