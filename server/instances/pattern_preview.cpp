/*
 * Runs the attached generator without a device and shows its edges as if they were a finished
 * capture. preview_pattern checks the request, takes the preview flag, copies the generator and
 * the geometry into a job and spawns the worker, which runs the script and passes the result to
 * show_pattern_preview. The flag is released by the launcher until the spawn succeeds and by the
 * worker from then on. The data_gen read at launch is what reveals a capture started in the
 * meantime.
 */
#include "instances/pattern_preview.h"

#include <algorithm>

#include <fmt/format.h>

#include "analysis/edge_store.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "instances/pattern_slot.h"
#include "workspace/overlay_edits.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

constexpr std::string_view kPreviewOvertaken = "a capture started while the preview ran; the preview was not shown";

}  // namespace

bool show_pattern_preview(Workspace& ws, const std::vector<std::optional<std::vector<script::Edge>>>& channels,
                          int64_t samples, uint64_t data_gen) {
  std::vector<TrsStoreRef> stores;
  // A channel without edges still gets a store, built from an empty list, so that positions keep
  // matching channel numbers.
  for (const auto& c : channels) stores.push_back(store_from_transitions(c.value_or(std::vector<script::Edge>{}), samples));
  auto status = std::make_shared<CaptureStatus>();
  // A negative count becomes 0; cast straight to unsigned it would be a huge sample number.
  status->last_sample = static_cast<uint64_t>(std::max<int64_t>(samples, 0));
  status->set_state(CaptureState::done);
  std::stop_source stopped;  // nothing runs that a stop could end
  stopped.request_stop();
  // This goes first because it decides: on false the overlay, the settings and the trigger count
  // are left alone.
  if (!ws.install_unless_newer(CaptureSession::create(std::move(stores), status, std::move(stopped)), data_gen))
    return false;
  // Shown like a finished capture: no overlay over it, the settings a new
  // workspace starts with (the geometry stays), no trigger.
  ws.overlay().discard();
  ws.config().set_edited_channels({});
  send_overlay(ws);
  ws.config().set_request(CaptureRequest{});
  ws.config().set_trigger_count(0);
  // Sent after the request and trigger count are reset, so clients receive the new values.
  ws.send(capture_config_message(ws));
  ws.broadcast_state();
  return true;
}

void pattern_preview_worker(PatternPreviewJob job) {
  auto& ws = *job.ws;
  // The guard uses ws through job.ws; job is a parameter and outlives this local, so the reference
  // still holds when the guard runs.
  ScopeExit lower([&ws] { ws.scripts().end_preview(); });  // last, whatever the run did
  const auto library = scripts_dir();
  script::PatternGeneratorRun run;
  run.file_name = job.file_name;
  run.source = job.source;
  run.settings = job.settings;
  run.context = job.context;
  run.samples = job.samples;
  run.stop = job.stop;
  run.library_dir = library;
  run.file_access = ws.environment().file_access_granted(library, job.file_name);
  auto out = ws.environment().run_pattern(run);
  if (out) {
    // With 5000 samples asked for, 1200 generated shows 1200, 9000 generated shows 5000, and none
    // generated shows 1, so the rows never have an empty extent.
    const int64_t n = std::max<int64_t>(std::min(job.samples, out->generated), 1);
    if (!show_pattern_preview(ws, out->channels, n, job.data_gen)) {
      // The capture the user started meanwhile is newer than the preview.
      ws.log(fmt::format("pattern preview [{}] dropped: a capture started while it ran", job.name));
      ws.send(pattern_preview_message("error", std::string(kPreviewOvertaken), out->logs));
      return;
    }
    // The flag has to be set before the generator message further down is built from it.
    ws.scripts().set_pausable(out->pausable);
    ws.log(fmt::format("pattern preview [{}]: {} samples generated at {} S/s", job.name, n, job.sample_rate));
    ws.send(pattern_preview_message("done", std::nullopt, out->logs));
    ws.send(pattern::pattern_generator_message(ws));
  } else {
    // On failure the script's lines go to the workspace log as well as to the clients; a finished
    // run only sends them.
    for (const auto& line : out.error().logs) ws.log(fmt::format("pattern [{}]: {}", job.name, line));
    ws.log(fmt::format("pattern preview [{}] failed: {}", job.name, out.error().text));
    ws.send(pattern_preview_message("error", out.error().text, out.error().logs));
  }
}

void preview_pattern(const WorkspaceRef& ws) {
  const auto attached = ws->scripts().pattern_generator();
  // The order matters: the second test dereferences the attachment, so the missing one has to be
  // ruled out first.
  const char* refusal = !attached           ? "no pattern generator attached"
                        : !attached->enabled ? "the pattern generator is disabled"
                        : ws->capture().is_capturing() ? "a capture is running \u2014 stop it before previewing"
                                             : nullptr;
  if (refusal) {
    ws->send(pattern_preview_message("error", std::string(refusal), {}));
    return;
  }
  // Comes after the refusals, which return without having taken the flag.
  if (!ws->scripts().begin_preview()) return;
  // Until the thread owns it, the flag is lowered on every way out.
  bool handed_over = false;
  ScopeExit lower([&] {
    if (!handed_over) ws->scripts().end_preview();
  });
  // Sent before the thread exists, so "started" cannot arrive after the worker's "done" or
  // "error".
  ws->send(pattern_preview_message("started", std::nullopt, {}));
  // Read again now that the flag is held, since the slot may have changed after the first look;
  // the test below allows for a generator that is gone.
  auto gen = ws->scripts().pattern_generator();
  PatternPreviewJob job;
  job.context = script_context(*ws);
  if (gen) {
    job.file_name = gen->file_name;
    job.source = gen->source;
    job.settings = gen->gui;
    job.name = gen->name;
    job.context.file_paths_held = gen->file_paths_held;
  }
  // Read before the script runs, so a capture that begins at any time during the run counts as
  // newer.
  job.data_gen = ws->capture().data_gen();
  const auto geo = ws->config().geometry();
  job.sample_rate = geo.sample_rate;
  // The geometry counts in unsigned 64 bits; the cap keeps a larger value from turning negative.
  job.samples = static_cast<int64_t>(std::min<uint64_t>(geo.requested_samples, INT64_MAX));
  job.ws = ws;
  // The worker lowers the flag itself, however it ends.
  handed_over = ws->gate().spawn("pattern preview", [job = std::move(job)](const Gate::Pass& pass) mutable {
    // The token belongs to the pass the gate gives this thread, so the launcher cannot fill it in.
    job.stop = pass.token();
    pattern_preview_worker(std::move(job));
  });
  if (!handed_over) log_info("pattern preview: not started");
}
}  // namespace quarvel
