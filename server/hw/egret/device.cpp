/*
 * Opens the device and carries its basic traffic: register writes, status read-outs and the FPGA
 * reboot. Opening tries the D3XX libraries in order until one succeeds. Failures from the library
 * or the status read-out are turned into EgretError here, so callers handle one error type. The
 * waiting calls use the device's own clock, which lets a test replace real time.
 */
#include "hw/egret/device.h"

#include <algorithm>

#include "core/log.h"

namespace quarvel::hw::egret {
namespace {

using namespace std::chrono_literals;

// The status word as the read-out gives it, in the bit numbering of the
// driver's fields.
StatusFields fields_of(const EgretStatus& s) {
  StatusFields f;
  f.firmware_version = s.firmware_version;
  f.clock_locked = s.clock_locked;
  f.triggered = s.triggered;
  // Whole units, capped at 15 before narrowing to 8 bits: 256 units give 15, where a plain cast
  // would wrap to 0 and look like an empty buffer.
  f.fill = static_cast<uint8_t>(std::min<uint64_t>(s.available_bytes / kFillUnit, 15));
  return f;
}

}  // namespace

EgretError d3(const d3xx::D3xxError& e) { return {EgretError::Kind::D3xx, e.message()}; }

// A read-out can fail without a library error behind it; that case gets its own kind with no text.
EgretError status_error(const GpioError& e) {
  if (!e.d3xx) return {EgretError::Kind::StatusReadout, {}};
  return d3(*e.d3xx);
}

Result<std::unique_ptr<EgretDevice>, EgretError> open(const std::string& serial, Clock& clock) {
  if (d3xx::is_open(serial)) return err(d3(d3xx::D3xxError::already_open(serial)));
  std::vector<d3xx::ApiRef> libraries = d3xx::libraries();
  // The library preferred for this serial moves to the front and the others keep their order: A,
  // B, C with C preferred becomes C, A, B.
  if (auto preferred = d3xx::library_for_serial(serial))
    std::stable_partition(libraries.begin(), libraries.end(),
                          [&](const d3xx::ApiRef& api) { return api->name == *preferred; });
  std::optional<d3xx::D3xxError> last;
  for (const auto& api : libraries) {
    auto link = d3xx::open(api, serial);
    if (link) return std::make_unique<EgretDevice>(std::move(*link), clock);
    // A device that is already open ends the search at once. Other errors are remembered, and the
    // last one is reported if no library succeeds.
    if (link.error().kind == d3xx::D3xxError::Kind::AlreadyOpen) return err(d3(link.error()));
    last = link.error();
  }
  if (last) return err(d3(*last));
  return err(d3(d3xx::D3xxError::not_found(serial)));
}

Result<void, EgretError> write_register(EgretDevice& d, uint8_t reg, uint32_t value) {
  // The mask lets callers pass a full control word, register byte included.
  if (auto r = d3xx::write_word(d.link, reg, value & 0xFFFFFF); !r) return err(d3(r.error()));
  return {};
}

Result<StatusFields, EgretError> read_status(EgretDevice& d) {
  auto s = read_gpio(d.status_link());
  if (!s) return err(status_error(s.error()));
  return fields_of(*s);
}

Result<StatusFields, EgretError> read_status_until(EgretDevice& d, std::chrono::nanoseconds timeout) {
  const auto start = d.clock.now();
  for (;;) {
    auto s = read_gpio(d.status_link());
    if (s) return fields_of(*s);
    // Checked after a failed read, so there is at least one attempt even with a zero timeout. A
    // poisoned link gives up without waiting for the deadline.
    if (d.link.poisoned || d.clock.now() - start >= timeout) return err(status_error(s.error()));
    d.clock.sleep_for(100ms);
  }
}

Result<StatusFields, EgretError> reboot_fpga(EgretDevice& d) {
  log_info("egret: rebooting the FPGA to clear a stuck trigger engine");
  (void)write_register(d, kRegReboot, 0);
  return read_status_until(d, 5s);
}

}  // namespace quarvel::hw::egret
