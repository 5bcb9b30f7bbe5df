#include "capture/capture_worker.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "capture/capture_status_loop.h"
#include "capture/demo_builders.h"
#include "capture/trigger_text.h"
#include "core/catching.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "device/demo.h"
#include "hw/driver/recovery_log.h"
#include "hw/registry/driver_registry.h"
#include "hw/trigger/trigger_setup.h"
#include "instances/pattern_jobs.h"
#include "workspace/channel_descs.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// Outcome of the device-kind branch: started, refused (already told), or
// the device did not open (pending error text).
struct StartOutcome {
  std::optional<hw::StartedCapture> started;
  bool refused = false;
  std::string open_error;
};

// Waits for the previous capture's status loop to finish its end-of-capture
// work, so that two loops never follow one workspace. False when a capture
// is still running.
bool ensure_idle(Workspace& ws) {
  const std::optional<CaptureSession> s = ws.capture().session();
  if (s && s->running()) return false;
  if (ws.capture().loops_active()) ws.capture().wait_loops(2s);
  return ws.capture().begin_open() == CaptureController::Open::go;
}

// The workspace's demo-signal scripts as the demo capture's source.
demo::SignalSource demo_signals(const WorkspaceRef& ws, uint64_t sample_rate, uint64_t samples) {
  DemoBuilderJob job;
  job.instances = ws->scripts().demo_builders();
  if (job.instances.empty()) return {};
  auto desc = device_description(*ws);
  job.device_name = desc.name;
  job.channel_names = channel_names(desc.channels);
  job.channel_count = static_cast<uint32_t>(desc.channels.size());
  job.sample_rate = sample_rate;
  job.samples = static_cast<int64_t>(std::min<uint64_t>(samples, INT64_MAX));
  job.env = ws->environment_ref();
  return quarvel::demo_signal_source(std::move(job));
}

// What a driver may ask of the workspace during one start.
class WorkspaceCaptureHost : public hw::CaptureHost {
 public:
  explicit WorkspaceCaptureHost(const WorkspaceRef& ws) : ws_(ws) {}

  void log(std::string_view line) override { ws_->log(line); }
  hw::RecoveryReporter recovery_reporter(std::string_view family) override {
    return [weak = std::weak_ptr<Workspace>(ws_), family = std::string(family)](uint32_t i, uint32_t n) {
      if (auto w = weak.lock()) {
        w->send(state_message("recovering", 0, w->capture().data_gen(), fmt::format("{}/{}", i, n)));
        w->log(hw::recovery_log_line(family, i, n));
      }
    };
  }
  std::vector<TrsStoreRef> current_stores() override {
    if (const std::optional<CaptureSession> s = ws_->capture().session()) return s->stores;
    return {};
  }
  std::vector<TrsStoreRef> generator_stores() override { return ws_->generation().snapshot().first; }
  void set_generation_layout(int64_t samples, uint64_t sample_rate) override {
    ws_->set_generation_layout(samples, sample_rate);
  }
  std::pair<uint64_t, uint64_t> capture_geometry() override {
    const auto geo = ws_->config().geometry();
    return {geo.sample_rate, geo.requested_samples};
  }
  bool generate_on_trigger() override { return ws_->config().generate_on_trigger(); }
  std::optional<hw::PatternJob> pattern_job() override { return pattern::device_job_of(ws_); }
  // The capture thread is the workspace's own: its gate joins it.
  bool start_capture_thread(std::string_view name, hw::CaptureThreadBody body) override {
    return ws_->gate().spawn(name, [body = std::move(body)](const Gate::Pass&) { body(); });
  }

 private:
  const WorkspaceRef& ws_;
};

// Checks, opening with retries and the start, through the device's driver.
// No workspace lock is held meanwhile.
StartOutcome start_with_driver(const WorkspaceRef& ws, const hw::Driver& driver, hw::CaptureStart start,
                               bool generation) {
  StartOutcome out;
  WorkspaceCaptureHost host(ws);
  auto refuse = [&](const hw::Refusal& r) {
    ws->refuse_capture(r.reason, r.subject);
    out.refused = true;
    return out;
  };
  if (auto refused = driver.prepare(start, host)) return refuse(*refused);

  constexpr int kOpenAttempts = 3;
  hw::OpenDeviceRef dev;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    auto r = driver.open(start, host);
    if (r) {
      dev = std::move(*r);
      break;
    }
    log_info("hw open {} (attempt {}): {}", start.serial, attempt, r.error());
    out.open_error = fmt::format("cannot open the device: {}", r.error());
    // No pause after the last attempt: nothing follows it.
    if (attempt < kOpenAttempts) std::this_thread::sleep_for(ws->open_retry_pause);
  }
  if (!dev) return out;
  out.open_error.clear();

  auto started = generation ? driver.start_pattern_output(std::move(dev), start, host)
                            : driver.start_capture(std::move(dev), start, host);
  if (!started) return refuse(started.error());
  out.started = std::move(*started);
  return out;
}

}  // namespace

CaptureStartResult run_capture(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                    const CaptureRequest& req) {
  // Until the commit, every way out (a throw too) ends this start.
  bool committed = false;
  ScopeExit settle([&] {
    if (!committed) ws->capture().abandon();
  });

  // The device as it is now, the trigger the request asks for (state mode
  // drops its time constraints) and the driver that serves the device.
  const WorkspaceDevice device = ws->device();
  const bool state_mode = req.mode && *req.mode == "state";
  std::optional<TriggerSetup> setup;
  if (req.trigger) {
    setup = trigger_def_from_request(*req.trigger);
    if (state_mode && trim_state_mode(*setup))
      ws->log("state mode: the trigger's time constraints are dropped, the samples being counted in states");
  }
  const auto* hwdev = std::get_if<HardwareDevice>(&device);
  const bool triggered = req.trigger && !(desc_is_none(req.trigger->trig_a) && desc_is_none(req.trigger->trig_b));
  const bool expects_trigger = hwdev && triggered;
  const bool normal = expects_trigger && req.trigger->mode == "normal";
  const hw::DriverRegistry& drivers = ws->environment().driver_registry();
  const auto family = hwdev ? drivers.family_of(hwdev->serial) : std::nullopt;
  const hw::Driver& driver = hwdev ? drivers.for_family(family) : drivers.demo();
  // Only a device with pattern output (the Curlew) can generate; for any
  // other the text is a plain capture (a capture treated as generation would
  // keep stale data).
  const bool generation = hwdev && driver.outputs_patterns() && req.operation == "generation";

  // Nothing may be running, and the previous status loop must have finished.
  if (!ensure_idle(*ws)) return CaptureStartResult::not_started;

  // The start itself through the driver: the demo device with its signal
  // scripts, a hardware device with its trigger and mode.
  hw::CaptureStart start;
  start.samples = samples;
  start.sample_rate = sample_rate;
  start.request = req;
  start.state_mode = state_mode;
  start.data_gen = ws->capture().data_gen_handle();
  StartOutcome outcome;
  if (const auto* demo = std::get_if<DemoDevice>(&device)) {
    start.demo.model = demo->model;
    start.demo.signals = [ws](uint64_t sample_rate, uint64_t samples) { return demo_signals(ws, sample_rate, samples); };
    start.demo.pacing = ws->demo_pacing;
    outcome = start_with_driver(ws, driver, std::move(start), false);
  } else if (!hwdev) {
    return CaptureStartResult::not_started;
  } else {
    start.serial = hwdev->serial;
    start.family = family;
    start.has_trigger = triggered;
    if (setup) start.trigger = *setup;
    start.normal_mode = normal;
    outcome = start_with_driver(ws, driver, std::move(start), generation);
  }

  if (!outcome.started) {
    if (outcome.refused) return CaptureStartResult::not_started;
    ws->send(state_message(capture_state_name(CaptureState::error), 0, ws->capture().data_gen(), outcome.open_error));
    return CaptureStartResult::open_failed;
  }

  // The session becomes the workspace's; then the clients and the log are
  // told and the status loop follows it.
  hw::StartedCapture& st = *outcome.started;
  auto own_status = st.session.status;
  CaptureRequest settings = req;
  if (!expects_trigger) settings.trigger.reset();
  ws->commit_capture(st.session, !generation, {st.rate, st.samples}, std::move(settings));
  committed = true;
  ws->mark_dirty();

  if (generation) {
    ws->log(fmt::format("generation start [{}]: {} S/s, {} samples{}", device_key(*ws), st.rate,
                        req.generator_samples.value_or(0), req.generator_loop.value_or(false) ? ", looped" : ""));
    spawn_capture_status_loop(ws, false, own_status);
    return CaptureStartResult::started;
  }

  ws->overlay().discard();
  ws->config().set_edited_channels({});
  ws->send(ws->overlay().message());
  if (sample_rate && *sample_rate != st.rate && !state_mode)
    ws->log(fmt::format("sample rate {} S/s is not offered by this device: using {} S/s", *sample_rate, st.rate));
  const std::string trigger_text =
      req.trigger ? describe_trigger(*req.trigger, [&](uint32_t n) { return channel_name(*ws, n); }) : "none (immediate)";
  ws->log(fmt::format("capture start [{}]: {} S/s, {} samples, mode={}, trigger: {}", device_key(*ws), st.rate,
                      st.samples, req.mode.value_or("timing"), trigger_text));
  ws->scripts().clear_decoder_outputs();
  ws->annotations().flag_all_for_computation();
  if (ws->annotations().drop_trigger_marker(!expects_trigger)) ws->annotations().announce();
  spawn_capture_status_loop(ws, expects_trigger, own_status);
  return CaptureStartResult::started;
}

void capture_job(WorkspaceRef ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                 CaptureRequest request) {
  CaptureStartResult result = CaptureStartResult::not_started;
  // A throw in the worker ends this start only.
  run_guarded("capture start", [&] { result = run_capture(ws, samples, sample_rate, request); });
  if (result == CaptureStartResult::not_started) ws->broadcast_state();
}

}  // namespace quarvel
