/*
 * Turns a start request into settings the device can run and hands them, with the open device, to
 * the link. prepare puts the stores aside in start.prepared before open fetches the device;
 * start_capture and start_pattern_output then both end in the private start. That step fits rate
 * and lengths to the model, samples the drawn channels into a byte pattern if the operation
 * generates, and picks the link call. device_info stands apart and opens the device just to read
 * its versions.
 */
#include "hw/curlew/driver.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "hw/curlew/device.h"
#include "trs/trs_iter.h"

namespace quarvel::hw::curlew {
namespace {

// Descending, because rate returns the first entry not above the request. The start depends on the
// model: index 0 begins at the fourth entry, 25 MHz, index 3 at the first, 200 MHz.
constexpr uint64_t kRates[] = {200000000, 100000000, 50000000, 25000000, 10000000, 5000000,
                               1000000,   500000,    250000,   100000,   50000,    10000};
constexpr uint64_t kLowestRate = 10000;
constexpr uint64_t kDepth[] = {256000, 1000000, 2000000, 4000000};

constexpr size_t index(Model m) { return std::min<size_t>(static_cast<size_t>(m), 3); }

constexpr const char* kNothingToGenerate =
    "Nothing to generate: draw a signal on an output channel, copy the capture into it, or add a script builder, "
    "then start the generator.";

}  // namespace

Direction direction(const std::string& t) {
  return t == "open_drain" ? Direction::open_drain : t == "output" ? Direction::output : Direction::input;
}
Pull pull(const std::string& t) { return t == "up" ? Pull::up : t == "down" ? Pull::down : Pull::none; }
// An absent or unknown text falls through to capture, which outputs no pattern.
Operation operation(const std::optional<std::string>& t) {
  if (t == "generation") return Operation::generation;
  if (t == "mixed") return Operation::mixed;
  return Operation::capture;
}

// With index 1 a request for 30 MHz passes over 50 MHz and returns 25 MHz, and one for 200 MHz is
// cut to 50 MHz. Requests below 10 kHz still get 10 kHz.
uint64_t rate(uint64_t requested, Model model) {
  for (size_t i = 3 - index(model); i < std::size(kRates); ++i)
    if (kRates[i] <= requested) return kRates[i];
  return kLowestRate;
}

uint64_t depth(Model model) { return kDepth[index(model)]; }

Lengths lengths(uint64_t shared, Operation operation, uint64_t g, Model model) {
  const uint64_t d = depth(model);
  Lengths out;
  out.samples = shared < 8 ? 8 : std::min(shared, d) / 4 * 4;
  if (operation == Operation::generation) {
    out.pattern = g < 4 ? 4 : std::min(g, d) / 4 * 4;
  } else if (operation == Operation::mixed) {
    uint64_t l = g < 4 ? 4 : std::min(g, d);
    // A mixed run gives the pattern only the room the capture leaves, and no more than the
    // capture's own length. With d = 256000, shared = 256000 and g = 1000 no room is left, so the
    // pattern gets its minimum of 4 and the capture is then cut to 255996.
    l = std::min({l, d > out.samples ? d - out.samples : 0, out.samples});
    out.pattern = l < 5 ? 4 : l / 4 * 4;
    if (out.samples + out.pattern > d) out.samples = d > out.pattern ? d - out.pattern : 0;
  }
  return out;
}

int64_t stores_max_end(const std::vector<TrsStoreRef>& stores, int64_t start) {
  int64_t m = start;
  for (const auto& s : stores) m = std::max(m, s->snapshot().end_sample);
  return m;
}

// Builds one byte per sample with channel c in bit c, so channels past the eighth are left out. A
// level lasts from its transition to the next one, the last to the store's end; samples before the
// first transition or past that end stay 0. Going high at 2 and low at 5 sets the bit in samples 2
// to 4.
std::vector<uint8_t> pattern_buffer(const std::vector<TrsStoreRef>& channels, uint64_t length) {
  std::vector<uint8_t> buf(length, 0);
  for (size_t c = 0; c < channels.size() && c < 8; ++c) {
    const auto snap = channels[c]->snapshot();
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(snap.end_sample, 0)), length);
    TrsIter it(snap);
    auto cur = it.next();
    while (cur) {
      auto nxt = it.next();
      const uint64_t from = std::min(cur->sample, end);
      const uint64_t to = nxt ? std::min(nxt->sample, end) : end;
      if (cur->level)
        for (uint64_t i = from; i < to; ++i) buf[i] |= static_cast<uint8_t>(1u << c);
      cur = nxt;
    }
  }
  return buf;
}

ModelLimits limits(std::string_view serial) { return table_limits(DeviceFamily::curlew, serial); }

std::optional<Refusal> Driver::prepare(CaptureStart& start, CaptureHost& host) const {
  // The base checks go first, so a refused start takes no stores.
  if (auto refused = HardwareDriver::prepare(start, host)) return refused;
  start.prepared = Prepared{host.current_stores(), host.generator_stores()};
  return std::nullopt;
}

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart& start, CaptureHost&) const {
  if (!link_) return err(std::string(kNoDriverText));
  return link_->open(start.serial);
}

StartOutcome Driver::start_capture(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  return this->start(std::move(device), start, host, operation(start.request.operation));
}

StartOutcome Driver::start_pattern_output(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host) const {
  return this->start(std::move(device), start, host, Operation::generation);
}

StartOutcome Driver::start(OpenDeviceRef device, const CaptureStart& start, CaptureHost& host, Operation op) const {
  const CaptureRequest& req = start.request;
  static const Prepared kNothingPrepared;
  // Null when prepare left nothing here. The empty lists then make a generating start end in the
  // refusal below, while a plain capture goes on.
  const auto* taken = std::any_cast<Prepared>(&start.prepared);
  const Prepared& prepared = taken ? *taken : kNothingPrepared;
  const auto* dev = dynamic_cast<const Device*>(device.get());
  const Model m = dev ? dev->model() : Model::curlew_4;
  const uint64_t r = rate(requested_rate(start.sample_rate, limits(start.serial).max_sample_rate), m);
  const uint64_t g = static_cast<uint64_t>(std::max<int64_t>(req.generator_samples.value_or(0), 0));
  const auto lens = lengths(sample_count(start.samples, limits(start.serial).default_samples), op, g, m);
  std::vector<uint8_t> pattern;
  if (op != Operation::capture) {
    // Stores that all end at 0 count as no signal. The device reference is dropped before the
    // refusal is returned, and the host's generation layout is still unchanged.
    if (prepared.generator_stores.empty() || stores_max_end(prepared.generator_stores, 0) <= 0) {
      device.reset();
      return err(Refusal{kNothingToGenerate, CaptureSubject::device});
    }
    pattern = pattern_buffer(prepared.generator_stores, lens.pattern);
    host.set_generation_layout(static_cast<int64_t>(lens.pattern), r);
  }
  Settings s;
  s.sample_rate = r;
  s.samples = lens.samples;
  s.pre_trigger = pre_trigger_fraction(req.trigger);
  s.normal_mode = start.normal_mode;
  s.threshold_mv = threshold_mv_entry(req.logic_levels, 0);
  // Request lists may be short: channels they don't reach become inputs without a pull.
  for (size_t i = 0; i < 4; ++i) {
    s.directions[i] = i < req.channel_io.size() ? direction(req.channel_io[i]) : Direction::input;
    s.pulls[i] = i < req.pulls.size() ? pull(req.pulls[i]) : Pull::none;
  }
  for (size_t i = 0; i < 2; ++i) s.differential[i] = i < req.differential.size() && req.differential[i];
  s.operation = op;
  s.pattern_length = lens.pattern;
  // Looping is kept for pure generation; a mixed run ignores the request's loop flag.
  s.loop = op == Operation::generation && req.generator_loop.value_or(false);
  s.trigger = start.trigger;
  // Called during the start only, while the host is there.
  const ::quarvel::demo::ThreadStarter on_host = [&host, op](std::function<void()> body) {
    return host.start_capture_thread(op == Operation::generation ? "curlew generator" : "curlew capture",
                                     std::move(body));
  };
  if (op == Operation::generation) {
    // Pattern output alone keeps the capture geometry as it is.
    const auto [rate_now, samples_now] = host.capture_geometry();
    return StartedCapture{link_->start_generator(std::move(device), s, std::move(pattern), prepared.current_stores, on_host),
                          rate_now, samples_now};
  }
  return StartedCapture{link_->start_capture(std::move(device), s, start.data_gen, std::move(pattern), on_host), r, s.samples};
}

DeviceCall<std::vector<InfoRow>> Driver::device_info(const std::string& serial) const {
  if (!link_) return not_available();
  // The device is closed again when the reference goes.
  auto opened = link_->open(serial);
  if (!opened) return err(DeviceCallFailure{DeviceCallError::failed, opened.error()});
  const auto* d = dynamic_cast<const CurlewDevice*>(opened->get());
  if (!d) return err(DeviceCallFailure{DeviceCallError::failed, "the device is not a Curlew"});
  std::vector<InfoRow> rows{{"Software version", fmt::format("{}.{}", d->app_major, d->app_minor), {}, false}};
  if (d->boot_major == 0 && d->boot_minor == 0) rows.push_back({"Bootloader version", "\xE2\x80\x94", {}, true});
  else rows.push_back({"Bootloader version", fmt::format("{}.{}", d->boot_major, d->boot_minor), {}, false});
  return rows;
}

}  // namespace quarvel::hw::curlew
