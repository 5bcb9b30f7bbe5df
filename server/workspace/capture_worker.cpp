/*
 * Carries out one capture start on a worker: it checks the request, opens the device, hands it to
 * the driver of its family and commits the resulting session to the workspace. capture_job guards
 * run_capture against throws; run_capture derives the flags, makes sure nothing runs, and branches
 * to start_demo or start_hardware. Both return a session with the rate and sample count in force.
 * Until the commit each way out abandons the start; after it the old overlay and decoder outputs
 * are cleared and a status loop follows the session. The helpers in capture_checks work on plain
 * values and need no open device.
 */
#include "workspace/capture_worker.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/catching.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "device/demo.h"
#include "hw/model_table.h"
#include "trs/trs_iter.h"
#include "workspace/capabilities.h"
#include "workspace/capture_settings.h"
#include "workspace/capture_status_loop.h"
#include "workspace/channel_descs.h"
#include "workspace/demo_builders.h"
#include "workspace/trigger_setup.h"
#include "workspace/ws_messages.h"

namespace quarvel {

namespace cs = capture_settings;

namespace capture_checks {
namespace {

// A probe serves nine channels, so channel 10 asks for entry 1. A list too short for the channel
// counts as no probe.
bool group_has_probe(const std::vector<uint8_t>& present, uint32_t channel) {
  const size_t g = channel / 9;
  return g < present.size() && present[g] == 1;
}

}  // namespace

// An empty result means that nothing stands in the way of this trigger. An edge or pulse depends
// on its one channel, a logic trigger needs at least one connected channel, and a sequence needs
// each channel it uses in some step. Other kinds depend on no probe and come back empty.
std::vector<uint32_t> probe_less_trigger_channels(const TriggerDef& def, const std::vector<uint8_t>& present) {
  std::vector<uint32_t> out;
  if (auto* e = std::get_if<TriggerDef::Edge>(&def.kind)) {
    if (!group_has_probe(present, e->channel)) out.push_back(e->channel);
  } else if (auto* p = std::get_if<TriggerDef::Pulse>(&def.kind)) {
    if (!group_has_probe(present, p->channel)) out.push_back(p->channel);
  } else if (auto* l = std::get_if<TriggerDef::Logic>(&def.kind)) {
    // Channels arrive as 64-bit numbers here. One beyond 32 bits must not be narrowed before the
    // test: 2^32 would turn into channel 0 and might look connected.
    const bool any = std::any_of(l->channels.begin(), l->channels.end(), [&](uint64_t c) {
      return c <= UINT32_MAX && group_has_probe(present, static_cast<uint32_t>(c));
    });
    if (!any)
      for (uint64_t c : l->channels) out.push_back(static_cast<uint32_t>(std::min<uint64_t>(c, UINT32_MAX)));
  } else if (auto* s = std::get_if<TriggerDef::Steps>(&def.kind)) {
    // A cell's index is its channel number, and a cell of 0 does not use the channel.
    for (const auto& step : s->steps)
      for (uint32_t i = 0; i < step.cells.size(); ++i)
        if (step.cells[i] != 0 && !group_has_probe(present, i)) out.push_back(i);
    // Several steps may name the same channel. std::unique removes neighbours only, hence the
    // sort.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::vector<uint32_t> unfireable_trigger_channels(const TriggerSetup& setup, const std::vector<uint8_t>& present) {
  auto a = probe_less_trigger_channels(setup.a, present);
  auto b = probe_less_trigger_channels(setup.b, present);
  // With a single definition, or a combination other than 0, one blocked side is enough to block
  // the trigger. The absent side's list is empty, so returning the non-empty one names the right
  // channels.
  if (setup.a.is_none() || setup.b.is_none() || setup.combination != 0) return a.empty() ? b : a;
  // Either definition may fire: only when neither can is the capture stuck.
  if (a.empty() || b.empty()) return {};
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string trigger_probe_refusal(const std::vector<uint32_t>& channels) {
  std::string names;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i) names += ", ";
    names += channel_label(channels[i]);
  }
  const bool one = channels.size() == 1;
  return fmt::format(
      "The trigger can only fire on {}, {} probe is not connected. {} never change, so the capture would stay armed "
      "forever. Connect the missing probe, or point the trigger at a channel whose probe is present.",
      names, one ? "and its" : "and their", one ? "That channel will" : "Those channels will");
}

// Slot 1 covers channels 9 to 17. Channels past the end of the list have no setting and are not
// reported.
std::vector<std::string> no_pull_channel_labels(const std::vector<std::string>& pulls, uint32_t slot) {
  std::vector<std::string> out;
  for (uint32_t c = slot * 9; c < slot * 9 + 9 && c < pulls.size(); ++c)
    if (pulls[c] == "none") out.push_back(channel_label(c));
  return out;
}

// Goes through the probes in order and returns the first problem found, or nothing when the
// capture may go on.
std::optional<std::string> probe_refusal(const hw::OspreyProbeStatus& status, const std::vector<std::string>& probes,
                                         const std::vector<std::string>& pulls) {
  static constexpr const char* kNames[] = {"Q710", "Q711", "Q712"};
  for (uint32_t g = 0; g < status.codes.size(); ++g) {
    const uint8_t code = status.codes[g];
    const std::string probe = fmt::format("Probe {}", static_cast<char>('A' + g));
    // Has to come before the next test, which would otherwise report 255 as an unknown probe.
    if (code == 255) continue;
    // Also keeps the index into kNames within its three entries.
    if (code > 2)
      return fmt::format(
          "{} carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that probe.",
          probe);
    // A missing or empty configured name accepts whichever known probe is plugged in.
    if (g < probes.size() && !probes[g].empty() && probes[g] != kNames[code])
      return fmt::format(
          "{} is configured as a {}, but it carries a {}. Configure it for the probe that is plugged in, or plug in "
          "a {}.",
          probe, probes[g], kNames[code], probes[g]);
    if (code == 0) {
      auto labels = no_pull_channel_labels(pulls, g);
      if (!labels.empty()) {
        std::string names;
        for (size_t i = 0; i < labels.size(); ++i) names += (i ? ", " : "") + labels[i];
        return fmt::format(
            "{} asked to run with no input pull, which a {} cannot do: one of its two 10 k\xCE\xA9 resistors is "
            "always in circuit. Set those channels to pull up or pull down, or plug in a probe that supports it.",
            names, "Q710");
      }
    }
  }
  return std::nullopt;
}

// `start` is the lower bound and also the answer for an empty list.
int64_t stores_max_end(const std::vector<TrsStoreRef>& stores, int64_t start) {
  int64_t m = start;
  for (const auto& s : stores) m = std::max(m, s->snapshot().end_sample);
  return m;
}

// Makes one byte per sample with channel c in bit c, for the first eight channels. A transition
// holds its level until the next one: if channel 1 rises at 2 and falls at 5, bytes 2, 3 and 4
// gain the value 2. Samples past a channel's end stay low.
std::vector<uint8_t> pattern_buffer(const std::vector<TrsStoreRef>& channels, uint64_t length) {
  std::vector<uint8_t> buf(length, 0);
  for (size_t c = 0; c < channels.size() && c < 8; ++c) {
    const auto snap = channels[c]->snapshot();
    // A negative end is raised to 0 before the cast, since it would become a huge unsigned number
    // and be cut to the full length instead.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(snap.end_sample, 0)), length);
    TrsIter it(snap);
    auto cur = it.next();
    while (cur) {
      auto nxt = it.next();
      // Both bounds are held to `end`, so transitions past the buffer give an empty range instead
      // of a write beyond it.
      const uint64_t from = std::min(cur->sample, end);
      const uint64_t to = nxt ? std::min(nxt->sample, end) : end;
      if (cur->level)
        for (uint64_t i = from; i < to; ++i) buf[i] |= static_cast<uint8_t>(1u << c);
      cur = nxt;
    }
  }
  return buf;
}

}  // namespace capture_checks

namespace {

using namespace std::chrono_literals;
using hw::DeviceFamily;

struct Started {
  CaptureSession session;
  uint64_t rate = 0;
  uint64_t samples = 0;
};

// Outcome of the device-kind branch: started, refused (already told), or
// the device did not open (pending error text).
struct StartOutcome {
  std::optional<Started> started;
  bool refused = false;
  std::string open_error;
};

bool starts_with(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Waits for the previous capture's status loop to finish its end-of-capture
// work, so that two loops never follow one workspace. False when a capture
// is still running.
bool ensure_idle(Workspace& ws) {
  // Tested before the wait, so a start refused by a running capture returns without delay.
  const std::optional<CaptureSession> s = ws.session();
  if (s && s->running()) return false;
  if (ws.status_loops_active()) ws.wait_status_loops(2s);
  return ws.begin_capture_open();
}

Started start_demo(const WorkspaceRef& ws, const DemoModel& model, std::optional<uint64_t> samples,
                   std::optional<uint64_t> rate, bool state_mode) {
  // The model's top rate applies when no rate was asked for, and in state mode even when one was.
  uint64_t chosen = model.max_sample_rate;
  if (rate && !state_mode) {
    std::vector<uint64_t> offered;
    // Without a model table the list stays empty and demo_rate falls back to the model's top rate.
    if (auto table = hw::model_table()) {
      auto [id, channels] = demo_model_identity(model);
      offered = table->model_capabilities(id, channels).caps.sample_rates;
    }
    chosen = cs::demo_rate(offered, *rate, model.max_sample_rate);
  }
  const uint64_t count = std::max<uint64_t>(samples.value_or(model.max_depth), 1);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // The seed is the current time's nanoseconds modulo 1000000000, which fits 32 bits. A clock set
  // before the epoch would give a negative count, so a fixed seed takes its place.
  const uint32_t seed = since.count() < 0
                            ? 42u
                            : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                                                    1000000000);
  DemoBuilderJob job;
  job.instances = ws->scripts().demo_builders();
  demo::SignalSource source;
  // With no demo builders the source stays empty and is passed on like that; the description of
  // the device is fetched only when a builder needs it.
  if (!job.instances.empty()) {
    auto desc = ws->device_description();
    job.device_name = desc.name;
    job.channel_names = channel_names(desc.channels);
    job.channel_count = static_cast<uint32_t>(desc.channels.size());
    job.sample_rate = chosen;
    // Limited before the cast, because a count above INT64_MAX would turn negative.
    job.samples = static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX));
    source = demo_signal_source(std::move(job));
  }
  // The capture thread is the workspace's own: its gate joins it.
  const demo::ThreadStarter on_gate = [&ws](std::function<void()> body) {
    return ws->spawn_work("demo capture", [body = std::move(body)](const Gate::Pass&) { body(); });
  };
  auto session = demo::start_capture(model, seed, static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX)),
                                     std::move(source), ws->demo_pacing, on_gate);
  return {std::move(session), chosen, count};
}

// The last text covers what the four tests leave over. The caller has already ruled out an empty
// trigger.
const char* trigger_kind_name(const TriggerDef& d) {
  if (std::holds_alternative<TriggerDef::Edge>(d.kind)) return "edge";
  if (std::holds_alternative<TriggerDef::Logic>(d.kind)) return "logic change";
  if (std::holds_alternative<TriggerDef::Pulse>(d.kind)) return "pulse";
  if (std::holds_alternative<TriggerDef::Steps>(d.kind)) return "sequence";
  return "external TRIG IN";
}

// Missing levels keep 3300 mV and levels after the third are ignored: a single 1.65 V gives 1650,
// 3300, 3300.
std::array<uint16_t, 3> three_thresholds(const std::vector<float>& levels) {
  std::array<uint16_t, 3> t{3300, 3300, 3300};
  for (size_t i = 0; i < 3 && i < levels.size(); ++i) t[i] = cs::threshold_mv_standard(levels[i]);
  return t;
}

// The conversion is asked for exactly six pairs, padding included, so the copy fits the array.
std::array<hw::IndustrialSetting, 6> six_industrial(const std::vector<IndustrialDesc>& in) {
  std::array<hw::IndustrialSetting, 6> out{};
  auto pairs = cs::industrial_pairs(in, 6);
  std::copy(pairs.begin(), pairs.end(), out.begin());
  return out;
}

// The request's values with defaults filled in, settled before the device is opened. Rates are not
// yet matched to a family: `requested` is still what the user asked for, or the serial's maximum.
struct HwValues {
  std::string serial;
  std::optional<DeviceFamily> family;
  uint64_t requested = 0;
  uint64_t samples = 0;
  float pre = 0.1f;
  TriggerSetup trigger;
  bool has_trigger = false;
  bool normal = false;
  bool state_mode = false;
};

// Refuses what can be refused, opens the device, and fills the settings of its family. The opened
// device moves into the driver on success; the refusals made after opening reset it first, so it
// is given up before the user is told.
StartOutcome start_hardware(const WorkspaceRef& ws, const HwValues& v, const CaptureRequest& req) {
  StartOutcome out;
  auto drivers = hw::CaptureDriversSlot::get();
  // Tells the workspace at once and marks the outcome, so that run_capture sends no second error
  // for it.
  auto refuse = [&](const std::string& reason, CaptureSubject subject) {
    ws->refuse_capture(reason, subject);
    out.refused = true;
    return out;
  };

  // External trigger on a model without the input.
  const bool ext = std::holds_alternative<TriggerDef::Ext>(v.trigger.a.kind) ||
                   std::holds_alternative<TriggerDef::Ext>(v.trigger.b.kind);
  // Done before opening, so a trigger the model cannot serve costs no attempts on the hardware. An
  // unknown family or a missing table skips the test.
  if (ext && v.family) {
    if (auto table = hw::model_table()) {
      auto desc = table->model_capabilities(table->model_id(*v.family, v.serial), hardware_channel_count(v.serial));
      if (!desc.caps.can_ext_trig_in)
        return refuse(fmt::format("The {} has no external trigger input. Choose a trigger on one of its channels.",
                                  table->display_name(*v.family, v.serial)),
                      CaptureSubject::trigger);
    }
  }

  // An unrecognized serial is treated as an Egret.
  const DeviceFamily family = v.family.value_or(DeviceFamily::egret);

  // The Curlew's inputs are taken before opening.
  std::vector<TrsStoreRef> current_stores;
  std::vector<TrsStoreRef> generator_stores;
  const uint8_t curlew_op = cs::curlew_operation(req.operation);
  if (family == DeviceFamily::curlew) {
    if (const std::optional<CaptureSession> s = ws->session()) current_stores = s->stores;
    generator_stores = ws->generator_snapshot().first;
  }

  // Opening with retries; no workspace lock is held meanwhile.
  hw::RecoveryReporter reporter;
  // Holds the workspace weakly, so that a reporter kept by the device layer does not keep a closed
  // workspace alive; progress is then dropped.
  if (family == DeviceFamily::osprey)
    reporter = [weak = std::weak_ptr<Workspace>(ws)](uint32_t i, uint32_t n) {
      if (auto w = weak.lock()) {
        w->send(state_message("recovering", 0, w->data_gen(), fmt::format("{}/{}", i, n)));
        w->log(fmt::format("osprey: recovering the USB connection ({}/{})", i, n));
      }
    };
  hw::OpenDeviceRef dev;
  // Up to three attempts, each failure followed by a pause. The text of the latest failure is what
  // the user gets to see if none succeeds.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto r = hw::open_device(family, v.serial, reporter);
    if (r) {
      dev = std::move(*r);
      break;
    }
    log_info("hw open {} (attempt {}): {}", v.serial, attempt, r.error());
    out.open_error = fmt::format("cannot open the device: {}", r.error());
    std::this_thread::sleep_for(ws->open_retry_pause);
  }
  if (!dev || !drivers) return out;
  // A success on the second or third attempt would otherwise leave the earlier failure's text in
  // the outcome.
  out.open_error.clear();

  const auto data_gen = ws->data_gen_handle();
  switch (family) {
    case DeviceFamily::heron: {
      hw::HeronSettings s;
      // This family runs at one rate, so the requested one is not consulted.
      s.sample_rate = 200000000;
      s.samples = v.samples;
      s.pre_trigger = v.pre;
      s.thresholds_mv = three_thresholds(req.logic_levels);
      s.industrial = six_industrial(req.industrial);
      // Outside state mode this is 255, as the edge code for "off" on this family.
      s.state_edge = cs::heron_state_edge(v.state_mode, req.state_edge);
      // In state mode channels 0 to 7 are taken as given, and a missing or larger number becomes
      // 8: a request for 9 gives 8, one for 3 gives 3. Outside state mode the field is 0.
      s.state_clock_channel =
          v.state_mode ? (req.state_clock_channel && *req.state_clock_channel < 8 ? *req.state_clock_channel : 8) : 0;
      s.normal_mode = v.normal;
      s.trigger = v.trigger;
      out.started = Started{drivers->start_heron(std::move(dev), s, data_gen), s.sample_rate, v.samples};
      return out;
    }
    case DeviceFamily::egret:
    case DeviceFamily::plover: {
      // Egret and Plover share the same list of rates, so the rounding is done once for both.
      const uint64_t rate = cs::snap_egret_rate(v.requested);
      if (family == DeviceFamily::plover) {
        hw::PloverSettings s;
        s.sample_rate = rate;
        s.samples = v.samples;
        s.pre_trigger = v.pre;
        // The Plover has one threshold for its inputs: the first level counts and 3300 mV stands
        // in for a missing one.
        s.threshold_mv = req.logic_levels.empty() ? 3300 : cs::threshold_mv_standard(req.logic_levels[0]);
        s.normal_mode = v.normal;
        s.trigger = v.trigger;
        out.started = Started{drivers->start_plover(std::move(dev), s, data_gen), rate, v.samples};
        return out;
      }
      hw::EgretSettings s;
      s.sample_rate = rate;
      s.samples = v.samples;
      s.pre_trigger = v.pre;
      s.thresholds_mv = three_thresholds(req.logic_levels);
      s.industrial = six_industrial(req.industrial);
      s.state_edge = cs::egret_state_edge(v.state_mode, req.state_edge);
      s.normal_mode = v.normal;
      s.trigger = v.trigger;
      out.started = Started{drivers->start_egret(std::move(dev), s, data_gen), rate, v.samples};
      return out;
    }
    case DeviceFamily::curlew: {
      // Held to 3, the highest model number handled here, before it selects rate and memory
      // limits.
      const uint8_t m = std::min<uint8_t>(dev->curlew_model(), 3);
      const uint64_t rate = cs::curlew_rate(v.requested, m);
      // A negative length becomes 0 before the cast instead of a huge number; curlew_lengths then
      // raises it to its minimum where a pattern is needed.
      const uint64_t g = static_cast<uint64_t>(std::max<int64_t>(req.generator_samples.value_or(0), 0));
      const auto lengths = cs::curlew_lengths(v.samples, curlew_op, g, m);
      std::vector<uint8_t> pattern;
      // Generation and the mixed operation both need a pattern. Stores without a sample after 0
      // count as nothing drawn, the same as having no stores.
      if (curlew_op != 0) {
        if (generator_stores.empty() || capture_checks::stores_max_end(generator_stores, 0) <= 0) {
          dev.reset();
          return refuse(
              "Nothing to generate: draw a signal on an output channel, copy the capture into it, or add a script "
              "builder, then start the generator.",
              CaptureSubject::device);
        }
        pattern = capture_checks::pattern_buffer(generator_stores, lengths.pattern);
        // Uses the length after rounding and the rate after matching, so the layout describes what
        // the device will really play.
        ws->set_generation_layout(static_cast<int64_t>(lengths.pattern), rate);
      }
      hw::CurlewSettings s;
      s.sample_rate = rate;
      s.samples = lengths.samples;
      s.pre_trigger = v.pre;
      s.normal_mode = v.normal;
      s.threshold_mv = req.logic_levels.empty() ? 3300 : cs::threshold_mv_standard(req.logic_levels[0]);
      // Entries the request leaves out get code 0, which means input and no pull.
      for (size_t i = 0; i < 4; ++i) {
        s.directions[i] = i < req.channel_io.size() ? cs::curlew_direction(req.channel_io[i]) : 0;
        s.pulls[i] = i < req.pulls.size() ? cs::curlew_pull(req.pulls[i]) : 0;
      }
      for (size_t i = 0; i < 2; ++i) s.differential[i] = i < req.differential.size() && req.differential[i];
      s.operation = curlew_op;
      s.pattern_length = lengths.pattern;
      // Looping applies to generation alone; the mixed operation ignores the request for it.
      s.loop = curlew_op == 1 && req.generator_loop.value_or(false);
      s.trigger = v.trigger;
      if (curlew_op == 1) {
        // Generation brings no new samples: the stores of the previous capture go along with the
        // session, so the rate and count reported are those of the workspace's present geometry
        // and not the generator's.
        const auto geo = ws->capture_geometry();
        out.started = Started{drivers->start_curlew_generator(std::move(dev), s, std::move(pattern), current_stores),
                              geo.sample_rate, geo.requested_samples};
      } else {
        out.started = Started{drivers->start_curlew(std::move(dev), s, data_gen, std::move(pattern)), rate, lengths.samples};
      }
      return out;
    }
    case DeviceFamily::osprey: {
      // May be empty. The checks that follow need it and are skipped without it.
      const auto status = dev->osprey_probe_status();
      // Refused now because a trigger on an unconnected probe would leave the capture armed with
      // no end.
      if (v.has_trigger && status) {
        auto channels = capture_checks::unfireable_trigger_channels(v.trigger, status->present);
        if (!channels.empty()) {
          dev.reset();
          return refuse(capture_checks::trigger_probe_refusal(channels), CaptureSubject::trigger);
        }
      }
      if (status)
        if (auto why = capture_checks::probe_refusal(*status, req.probes, req.pulls)) {
          dev.reset();
          return refuse(*why, CaptureSubject::probes);
        }
      hw::OspreySettings s;
      s.state_edge = cs::osprey_state_edge(v.state_mode, req.state_edge);
      if (v.state_mode) {
        // Without a choice the clock is channel 8, the last one of the first probe, so its group
        // is 0. Channel 9 would already belong to the second probe.
        s.state_clock_channel = req.state_clock_channel.value_or(8);
        const size_t g = s.state_clock_channel / 9;
        if (status && g < status->present.size() && status->present[g] != 1) {
          dev.reset();
          return refuse(fmt::format("The sampling clock is read on {}, and its probe is not connected. State mode "
                                    "takes a sample on every clock edge, so this capture would never produce one. "
                                    "Connect the missing probe, or read the clock on a channel whose probe is present.",
                                    channel_label(s.state_clock_channel)),
                        CaptureSubject::clock);
        }
      }
      // The two serial prefixes mark models with one trigger engine. This adds a log line and
      // nothing else; the driver still receives both definitions.
      if (v.has_trigger && !v.trigger.b.is_none()) {
        const char* model = starts_with(v.serial, "1005036") ? "Osprey-M"
                            : starts_with(v.serial, "1005054") ? "Osprey-L"
                                                               : nullptr;
        if (model)
          ws->log(fmt::format("{} has a single trigger engine: trigger B ({}) ignored", model,
                              trigger_kind_name(v.trigger.b)));
      }
      const uint64_t rate = cs::snap_osprey_rate(v.requested);
      s.sample_rate = rate;
      s.samples = v.samples;
      s.pre_trigger = v.pre;
      s.normal_mode = v.normal;
      s.generate_on_trigger = ws->generate_on_trigger();
      for (float lv : req.logic_levels) s.thresholds_mv.push_back(cs::threshold_mv_osprey(lv));
      // The list starts at channel 0, so an entry's position is its channel number when its probe
      // is looked up.
      s.channel_thresholds = cs::osprey_channel_thresholds(req.channel_thresholds, 0, req.probes);
      for (const auto& p : req.pulls) s.pulls.push_back(cs::osprey_pull(p));
      s.trigger = v.trigger;
      std::optional<hw::OspreyPatternJob> job;
      if (const auto p = ws->scripts().pattern_generator(); p && p->enabled)
        job = hw::OspreyPatternJob{p->file_name, p->name, p->gui, {}, nullptr};
      // Context and workspace are fetched only when an enabled pattern generator exists; otherwise
      // the driver gets an empty job.
      if (job) {
        job->context = ws->script_context();
        job->workspace = ws;
      }
      out.started = Started{drivers->start_osprey(std::move(dev), s, data_gen, std::move(job)), rate, v.samples};
      return out;
    }
  }
  return out;
}

}  // namespace

// Returns 0 when a session was committed, 1 when the start was refused or could not begin, and 2
// when the device failed and an error message has been sent. capture_job relies on that
// difference.
uint8_t run_capture(const WorkspaceRef& ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                    const CaptureRequest& req) {
  // Until the commit, every way out (a throw too) ends this start.
  bool committed = false;
  ScopeExit settle([&] {
    if (!committed) ws->abandon_capture_start();
  });

  // 1-3. Device snapshot, trigger, derived flags.
  const WorkspaceDevice device = ws->device();
  const bool state_mode = req.mode && *req.mode == "state";
  std::optional<TriggerSetup> setup;
  if (req.trigger) {
    setup = trigger_def_from_request(*req.trigger);
    // Trims the converted setup alone. The request keeps its original trigger, which is what gets
    // stored and described in the log.
    if (state_mode && trim_state_mode(*setup))
      ws->log("state mode: the trigger's time constraints are dropped, the samples being counted in states");
  }
  const auto* hwdev = std::get_if<HardwareDevice>(&device);
  // A request whose two sides are both empty counts as having no trigger.
  const bool triggered = req.trigger && !(desc_is_none(req.trigger->trig_a) && desc_is_none(req.trigger->trig_b));
  // A demo device does not wait for a trigger, so its capture is followed as an immediate one.
  const bool expects_trigger = hwdev && triggered;
  const bool normal = expects_trigger && req.trigger->mode == "normal";
  const auto family = hwdev ? hw::family_from_serial(hwdev->serial) : std::nullopt;
  // Only the Curlew family can generate; for any other device the text is a
  // plain capture (a capture treated as generation would keep stale data).
  const bool generation = hwdev && family == hw::DeviceFamily::curlew && req.operation == "generation";

  // 4-5. Nothing may be running; the previous loop must have finished.
  if (!ensure_idle(*ws)) return 1;

  // 6-10. By device kind.
  StartOutcome outcome;
  // State mode is passed on because it makes the demo ignore the requested rate.
  if (const auto* demo = std::get_if<DemoDevice>(&device)) {
    outcome.started = start_demo(ws, *demo->model, samples, sample_rate, state_mode);
  } else if (!hwdev) {
    return 1;
  } else {
    HwValues v;
    v.serial = hwdev->serial;
    v.family = family;
    v.requested = cs::requested_rate(sample_rate, cs::max_sample_rate(v.serial));
    // A request for 0 samples is raised to 1.
    v.samples = std::max<uint64_t>(samples.value_or(cs::default_samples(v.serial)), 1);
    v.pre = cs::pre_trigger_fraction(req.trigger);
    v.has_trigger = triggered;
    if (setup) v.trigger = *setup;
    v.normal = normal;
    v.state_mode = state_mode;
    outcome = start_hardware(ws, v, req);
  }

  if (!outcome.started) {
    // A refusal has already reached the user, so no error message is sent on top of it.
    if (outcome.refused) return 1;
    ws->send(state_message("error", 0, ws->data_gen(), outcome.open_error));
    return 2;
  }

  // Commit.
  Started& st = *outcome.started;
  // The loop follows this status object and not whatever session the workspace may hold later.
  auto own_status = st.session.status;
  CaptureRequest settings = req;
  // The stored settings then agree with how the capture runs: a demo capture keeps no trigger,
  // even if the request named one.
  if (!expects_trigger) settings.trigger.reset();
  ws->commit_capture(st.session, !generation, {st.rate, st.samples}, std::move(settings));
  // Set directly after the commit, so a throw in the work below does not abandon a capture that is
  // already running.
  committed = true;
  ws->mark_dirty();

  // Generation leaves here, before the steps that clear edits, decoder outputs and markers: the
  // captured data they belong to is still in place.
  if (generation) {
    ws->log(fmt::format("generation start [{}]: {} S/s, {} samples{}", ws->device_key(), st.rate,
                        req.generator_samples.value_or(0), req.generator_loop.value_or(false) ? ", looped" : ""));
    spawn_capture_status_loop(ws, false, own_status);
    return 0;
  }

  ws->discard_overlay();
  ws->set_edited_channels({});
  ws->send(ws->overlay_message());
  // Asking an Osprey for 300000000 is logged as using 250000000. State mode stays silent, as its
  // samples follow the clock edges.
  if (sample_rate && *sample_rate != st.rate && !state_mode)
    ws->log(fmt::format("sample rate {} S/s is not offered by this device: using {} S/s", *sample_rate, st.rate));
  const std::string trigger_text =
      req.trigger ? describe_trigger(*req.trigger, [&](uint32_t n) { return ws->channel_name(n); }) : "none (immediate)";
  ws->log(fmt::format("capture start [{}]: {} S/s, {} samples, mode={}, trigger: {}", ws->device_key(), st.rate,
                      st.samples, req.mode.value_or("timing"), trigger_text));
  // Decoder outputs and annotation results were computed from the replaced data, so the first are
  // dropped and the second are marked to be computed again.
  ws->scripts().clear_decoder_outputs();
  ws->annotations().flag_all_for_computation();
  // A capture that waits for no trigger has no use for the old marker. The annotations are sent
  // again only if that changed something.
  if (ws->annotations().drop_trigger_marker(!expects_trigger)) ws->send_annotations();
  spawn_capture_status_loop(ws, expects_trigger, own_status);
  return 0;
}

void capture_job(WorkspaceRef ws, std::optional<uint64_t> samples, std::optional<uint64_t> sample_rate,
                 CaptureRequest request) {
  // Starts at 1, so that a throw inside run_capture is treated like a start that did not happen.
  uint8_t result = 1;
  // A throw in the worker ends this start only.
  run_guarded("capture start", [&] { result = run_capture(ws, samples, sample_rate, request); });
  // Code 1 has sent no error state, so the present state goes out to bring clients back from a
  // start they may still be showing. Code 2 has already sent its own message.
  if (result == 1) ws->broadcast_state();
}

}  // namespace quarvel
