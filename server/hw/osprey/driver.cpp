/*
 * Checks a capture request against the connected probes, turns it into settings and starts it on
 * the link. A capture goes through open and then start_capture, which relies on open having turned
 * away a missing link. The device calls are passed on to the link and answer "not available"
 * without one. Changing a serial number and resetting the bridges also need the production switch
 * and are logged before and after.
 */
#include "hw/osprey/driver.h"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include <fmt/ranges.h>

#include "core/log.h"
#include "hw/driver/env_switches.h"

namespace quarvel::hw::osprey {
namespace {

// Whatever matches none of the four kinds gets the last text, so the caller has to rule out an
// empty trigger with is_none() first.
const char* trigger_kind_name(const TriggerDef& d) {
  if (std::holds_alternative<TriggerDef::Edge>(d.kind)) return "edge";
  if (std::holds_alternative<TriggerDef::Logic>(d.kind)) return "logic change";
  if (std::holds_alternative<TriggerDef::Pulse>(d.kind)) return "pulse";
  if (std::holds_alternative<TriggerDef::Steps>(d.kind)) return "sequence";
  return "external TRIG IN";
}

}  // namespace

// Returns the first reason found, in the order trigger, probes and pulls, then sampling clock.
// Without a status nothing can be judged, so the capture is let through.
std::optional<Refusal> probe_checks(const CaptureStart& start, const std::optional<ProbeStatus>& status) {
  if (!status) return std::nullopt;
  const CaptureRequest& req = start.request;
  if (start.has_trigger) {
    auto channels = unfireable_trigger_channels(start.trigger, status->present);
    if (!channels.empty()) return Refusal{trigger_probe_refusal(channels), CaptureSubject::trigger};
  }
  if (auto why = probe_refusal(*status, req.probes, req.pulls)) return Refusal{*why, CaptureSubject::probes};
  if (start.state_mode) {
    const uint16_t clock = req.state_clock_channel.value_or(kDefaultClockChannel);
    // Integer division gives the channel's probe slot: with nine channels to a group, channel 20
    // is in slot 2. A slot beyond the reported ones is not refused.
    const size_t g = clock / kGroupChannels;
    if (g < status->present.size() && status->present[g] != 1)
      return Refusal{fmt::format("The sampling clock is read on {}, and its probe is not connected. State mode takes a "
                                 "sample on every clock edge, so this capture would never produce one. Connect the "
                                 "missing probe, or read the clock on a channel whose probe is present.",
                                 channel_name(clock)),
                     CaptureSubject::clock};
  }
  return std::nullopt;
}

Settings build_settings(const CaptureStart& start, bool generate_on_trigger) {
  const CaptureRequest& req = start.request;
  Settings s;
  s.state_edge = state_edge(start.state_mode, req.state_edge);
  // Uses the same default as probe_checks, so the clock channel that was checked is the one the
  // capture uses. Change both together.
  if (start.state_mode) s.state_clock_channel = req.state_clock_channel.value_or(kDefaultClockChannel);
  s.sample_rate = snap_rate(requested_rate(start.sample_rate, kMaxSampleRate));
  s.samples = sample_count(start.samples, limits(start.serial).default_samples);
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  s.normal_mode = start.normal_mode;
  s.generate_on_trigger = generate_on_trigger;
  for (float lv : req.logic_levels) s.thresholds_mv.push_back(threshold_mv(lv));
  s.channel_thresholds = channel_thresholds(req.channel_thresholds, 0, req.probes);
  for (const auto& p : req.pulls) s.pulls.push_back(pull(p));
  s.trigger = start.trigger;
  return s;
}

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart& start, CaptureHost& host) const {
  if (!link_) return err(std::string(kNoDriverText));
  return link_->open(start.serial, host.recovery_reporter("osprey"));
}

StartOutcome Driver::start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  const auto* dev = dynamic_cast<const Device*>(device.get());
  // A device of another type makes the cast null, which counts as having no status, so the checks
  // pass. dev only borrows from device and must not be used after the reset or the move below.
  if (auto refused = probe_checks(start, dev ? dev->probe_status() : std::nullopt)) {
    device.reset();
    return err(std::move(*refused));
  }
  const Model& m = model(start.serial);
  // This only writes a log line; build_settings still copies the whole trigger, B included.
  if (start.has_trigger && !start.trigger.b.is_none() && m.single_trigger_engine)
    host.log(fmt::format("{} has a single trigger engine: trigger B ({}) ignored", m.name,
                         trigger_kind_name(start.trigger.b)));
  const Settings s = build_settings(start, host.generate_on_trigger());
  auto job = host.pattern_job();
  // Reports the rate and sample count from the settings, which can differ from the requested ones
  // because the rate has been snapped.
  return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen, std::move(job)), s.sample_rate,
                        s.samples};
}

// The hw:: qualifier is essential: without it the name would resolve to this function and recurse
// without end.
bool production_switch() { return hw::production_switch(); }

DeviceCall<std::vector<InfoRow>> Driver::device_info(const std::string& serial) const {
  if (!link_) return not_available();
  return link_->device_info(serial);
}

DeviceCall<std::vector<firmware::FirmwareImageRow>> Driver::firmware_status(
    const std::string& serial, const firmware::FirmwarePackage& package) const {
  if (!link_) return not_available();
  return link_->firmware_status(serial, package);
}

DeviceCall<void> Driver::update_firmware(const std::string& serial, const FirmwareUpdate& update) const {
  if (!link_) return not_available();
  return link_->update_firmware(serial, update);
}

DeviceCall<void> Driver::set_device_serial(const std::string& serial, const std::string& new_serial) const {
  if (!link_ || !production_switch()) return not_available();
  // Logging before the call leaves a trace of the attempt even if the call never returns.
  log_info("osprey: production: new serial number {} for {}", new_serial, serial);
  auto done = link_->set_device_serial(serial, new_serial);
  log_info("osprey: production: serial number change of {} {}", serial,
           done ? "done" : "failed (" + done.error().message() + ")");
  return done;
}

DeviceCall<void> Driver::ftdi_reset(const std::string& serial, const BridgeReset& reset) const {
  if (!link_ || !production_switch()) return not_available();
  log_info("osprey: production: {} the bridges of {} (groups {})", reset.held ? "holding" : "releasing", serial,
           fmt::join(reset.groups, ","));
  auto done = link_->ftdi_reset(serial, reset);
  // The error is read only on the failed branch, since a successful result holds none.
  log_info("osprey: production: bridge reset of {} {}", serial, done ? "done" : "failed (" + done.error().message() + ")");
  return done;
}

}  // namespace quarvel::hw::osprey
