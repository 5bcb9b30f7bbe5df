/*
 * Runs demo captures behind the driver interface. Opening returns an empty placeholder; the start
 * then settles the rate and sample count, asks the workspace's signal callback for a source with
 * both, and launches the capture on a thread of the host. Rates come from the model table, looked
 * up by the id and channel count that model_identity derives.
 */
#include "hw/demo/driver.h"

#include <algorithm>
#include <chrono>

#include "device/demo.h"

namespace quarvel::hw::demo {
namespace {

uint32_t kind_channels(uint8_t kind) {
  static constexpr uint32_t kCounts[] = {2, 3, 2, 1, 1};
  // The bound keeps the index inside the table; a kind of 5 or more adds no channels.
  return kind < 5 ? kCounts[kind] : 0;
}

// The sub-second part of the wall clock in nanoseconds; 42 before 1970.
uint32_t seed_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 42u;
  // The remainder is below 1,000,000,000 and therefore fits 32 bits.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1000000000);
}

// The demo model has nothing to open.
class NothingOpen : public OpenDevice {};

}  // namespace

// Channels are summed over the kinds of one group and multiplied by the groups: kinds 0 and 1 in
// two groups give (2 + 3) * 2 = 10.
std::pair<std::string, uint32_t> model_identity(const DemoModel& model) {
  std::string id(model.id);
  if (id == "ospreys") id = "osprey-s";
  else if (id == "ospreym") id = "osprey-m";
  else if (id == "ospreyl") id = "osprey-l";
  uint32_t per_group = 0;
  for (uint8_t k : model.kinds) per_group += kind_channels(k);
  return {std::move(id), per_group * model.groups};
}

// Relies on `offered` running from high to low. With 100, 50 and 10 offered, a request of 60 gives
// 50 and a request of 5 gives 10.
uint64_t rate(const std::vector<uint64_t>& offered, uint64_t requested, uint64_t max_rate) {
  if (offered.empty()) return max_rate;
  for (uint64_t r : offered)
    if (r <= requested) return r;
  return offered.back();
}

Result<OpenDeviceRef, std::string> Driver::open(const CaptureStart&, CaptureHost&) const {
  return OpenDeviceRef(std::make_unique<NothingOpen>());
}

StartOutcome Driver::start_capture(OpenDeviceRef, const CaptureStart& start, CaptureHost& host) const {
  const DemoModel& model = *start.demo.model;
  uint64_t chosen = model.max_sample_rate;
  // Without a requested rate, or in state mode, the model's maximum stays in force and the table
  // is not consulted.
  if (start.sample_rate && !start.state_mode) {
    std::vector<uint64_t> offered;
    if (table_) {
      auto [id, channels] = model_identity(model);
      offered = table_->model_capabilities(id, channels).caps.sample_rates;
    }
    chosen = rate(offered, *start.sample_rate, model.max_sample_rate);
  }
  // A request for zero samples becomes one. The signed copy is capped at INT64_MAX because the
  // capture takes that form, while `count` itself is reported back uncapped.
  const uint64_t count = std::max<uint64_t>(start.samples.value_or(model.max_depth), 1);
  const auto samples = static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX));
  auto source = start.demo.signals ? start.demo.signals(chosen, count) : ::quarvel::demo::SignalSource{};
  // Holds the host by reference, so it must not be called after this start has returned.
  const ::quarvel::demo::ThreadStarter on_host = [&host](std::function<void()> body) {
    return host.start_capture_thread("demo capture", std::move(body));
  };
  auto session =
      ::quarvel::demo::start_capture(model, seed_now(), samples, std::move(source), start.demo.pacing, on_host);
  return StartedCapture{std::move(session), chosen, count};
}

}  // namespace quarvel::hw::demo
