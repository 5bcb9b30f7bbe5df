/*
 * Runs the demo-signal scripts in list order and folds their channels into one vector, where a
 * later script's signal replaces an earlier one's. A failing script is logged and skipped, so the
 * others still count. demo_signal_source wraps the job in a callable that owns it, runs the
 * scripts when called with a stop token and converts the edges to the demo device's type; a
 * channel without a signal stays nullopt.
 */
#include "capture/demo_builders.h"

#include "core/folders.h"
#include "core/log.h"

namespace quarvel {

std::vector<std::optional<std::vector<script::Edge>>> run_demo_builders(const DemoBuilderJob& job,
                                                                        const std::stop_token& stop) {
  std::vector<std::optional<std::vector<script::Edge>>> result(job.channel_count);
  const auto library = scripts_dir();
  const WorkspaceEnvironment none;
  const WorkspaceEnvironment& env = job.env ? *job.env : none;
  for (const auto& inst : job.instances) {
    script::BuilderRun run;
    run.file_name = inst.file_name;
    run.source = inst.source;
    run.values = inst.values;
    run.context.device_name = job.device_name;
    run.context.channel_names = job.channel_names;
    run.context.channel_count = job.channel_count;
    run.context.sample_rate = job.sample_rate;
    run.context.file_paths_held = inst.file_paths_held;
    run.samples = job.samples;
    run.stop = stop;
    run.library_dir = library;
    run.file_access = env.file_access_granted(library, inst.file_name);
    run.signal_builder = false;
    auto out = env.run_builder(run);
    if (!out) {
      log_info("demo builder [{}] failed: {}", inst.name, out.error());
      continue;
    }
    for (const auto& line : out->lines) log_info("demo builder [{}]: {}", inst.name, line);
    // A script may give more channels than the device has, or fewer, so both ends are checked. An
    // unset channel keeps what an earlier instance gave.
    for (size_t c = 0; c < out->channels.size() && c < job.channel_count; ++c)
      if (out->channels[c]) result[c] = std::move(out->channels[c]);
    log_info("demo builder [{}]: done", inst.name);
  }
  return result;
}

demo::SignalSource demo_signal_source(DemoBuilderJob job) {
  return [job = std::move(job)](std::stop_token stop) {
    auto built = run_demo_builders(job, stop);
    std::vector<std::optional<demo::ChannelEdges>> out(built.size());
    for (size_t c = 0; c < built.size(); ++c) {
      if (!built[c]) continue;
      demo::ChannelEdges edges;
      edges.reserve(built[c]->size());
      for (const auto& e : *built[c]) edges.push_back({e.sample, e.level});
      out[c] = std::move(edges);
    }
    return out;
  };
}

}  // namespace quarvel
