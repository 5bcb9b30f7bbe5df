/*
 * Runs a signal builder's script in the background and stores the channels it produces.
 * start_builder gathers the inputs into a job and spawns it; builder_worker runs the script, turns
 * its transitions into stores and hands them to the generation state. A stop request, from the
 * builder or from the closing workspace, makes the worker drop its result.
 */
#include "instances/builder_worker.h"

#include <fmt/format.h>

#include "analysis/edge_store.h"
#include "core/folders.h"
#include "core/log.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel {

void builder_worker(BuilderJob job) {
  auto& ws = *job.ws;
  // Starts out as the error, so with zero samples the script is skipped and the failure path below
  // reports this text.
  Result<script::BuilderOutput, std::string> out = err(std::string(
      "the generation rows have no extent yet: set the generator's memory first"));
  if (job.generator_samples > 0) {
    script::BuilderRun run;
    run.file_name = job.file_name;
    run.source = job.source;
    run.values = job.values;
    run.context = job.context;
    run.samples = job.generator_samples;
    run.stop = job.stop;
    run.library_dir = job.library_dir;
    run.file_access = job.file_access;
    run.signal_builder = true;
    out = ws.environment().run_builder(run);
  }
  // A superseded or removed run leaves no trace.
  if (job.stop.stop_requested()) return;
  BuilderResult result;
  if (out) {
    for (const auto& line : out->lines) ws.log(fmt::format("[builder {}] {}", job.name, line));
    // Bounded because the index is cast to 16 bits: 65536 would wrap to channel 0.
    for (size_t c = 0; c < out->channels.size() && c <= UINT16_MAX; ++c) {
      // Channels without output are skipped but numbers are kept, so output on 0 and 2 gives
      // channels 0 and 2.
      if (!out->channels[c]) continue;
      result.stores.emplace_back(static_cast<uint16_t>(c),
                                 store_from_transitions(std::move(*out->channels[c]), job.generator_samples));
      result.channels.push_back(static_cast<uint16_t>(c));
    }
  } else {
    result.error = out.error();
  }
  // Counted before result is moved away.
  const size_t built = result.channels.size();
  if (!ws.generation().finish_builder(job.builder_id, job.stop, std::move(result))) return;
  if (out) {
    ws.log(fmt::format("builder {}: {} channel(s) built over {} samples", job.name, built, job.generator_samples));
    ws.generation_rows_changed();
  } else {
    ws.log(fmt::format("builder {} failed: {}", job.name, out.error()));
    ws.send(ws.generation().message());
  }
}

void start_builder(const WorkspaceRef& ws, uint32_t builder_id) {
  std::optional<BuilderStart> b = ws->generation().begin_builder(builder_id);
  if (!b) return;
  BuilderJob job;
  job.file_name = b->file_name;
  job.source = b->source;
  job.values = b->gui;
  job.name = b->name;
  job.builder_id = b->id;
  job.library_dir = scripts_dir();
  job.file_access = ws->environment().file_access_granted(job.library_dir, job.file_name);
  job.context = builder_context(*ws);
  // Must come after the context is assigned, which would overwrite it.
  job.context.file_paths_held = b->file_paths_held;
  job.generator_samples = ws->generation().layout().first;
  job.ws = ws;
  // Sent before the spawn, so it goes ahead of any message from the run.
  ws->send(ws->generation().message());
  // The run stops when its builder is updated, rebuilt or removed, and when
  // the workspace closes; then a finished run leaves no trace.
  const bool spawned = ws->gate().spawn("signal builder", [j = std::move(job), cancel = std::move(b->cancel)](
                                                            const Gate::Pass& pass) mutable {
    // Passes a closing workspace on to the builder's own stop source; if closing has already
    // begun, the callback fires at once.
    std::stop_callback closing(pass.token(), [cancel]() mutable { cancel.request_stop(); });
    j.stop = cancel.get_token();
    builder_worker(std::move(j));
  });
  if (!spawned) log_info("signal builder: not started");
}
}  // namespace quarvel
