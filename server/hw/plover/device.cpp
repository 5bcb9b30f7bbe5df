/*
 * Opens a Plover and makes sure its PLL has locked before handing it out, restarting it once if it
 * has not. It also words the driver's errors for display.
 */
#include "hw/plover/device.h"

#include <fmt/format.h>

#include "core/log.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;
using K = PloverError::Kind;

}  // namespace

std::string PloverError::message() const {
  switch (kind) {
    case K::UnsupportedRate: return fmt::format("unsupported sample rate {} Hz", rate);
    case K::PllNeverLocked: return "device did not finish starting up (PLL never locked)";
    case K::Corrupted: return "capture stream corrupted: " + text;
    case K::TriggerConfig: return "trigger config: " + text;
    default: return text;
  }
}

// The inner block drops the first link before the device is opened again after the restart. The
// result of the restart command is ignored, as the second attempt decides the outcome.
Result<std::unique_ptr<PloverDevice>, PloverError> open(const Transports& t, const std::string& serial, Clock& clock) {
  {
    auto link = open_link(t, serial, kPrefix, clock);
    if (!link) return err(PloverError::link(link.error()));
    const PloverStatus status = link->wait_for_lock(500ms);
    if (status.pll_locked) return std::make_unique<PloverDevice>(std::move(*link), status);
    log_info("plover: no response at start-up, attempting a reboot");
    (void)link->send_command(kCmdRestart, 0);
  }
  const auto start = clock.now();
  for (;;) {
    auto link = open_link(t, serial, kPrefix, clock);
    if (!link) {
      // Failed opens are retried every 100 ms for about 3 s while the device comes back. Once a
      // link opens, a single wait of 1 s for the lock settles it, with no second restart.
      if (clock.now() - start >= 3s) return err(PloverError::link(link.error()));
      clock.sleep_for(100ms);
      continue;
    }
    const PloverStatus status = link->wait_for_lock(1s);
    if (status.pll_locked) return std::make_unique<PloverDevice>(std::move(*link), status);
    return err(PloverError{K::PllNeverLocked, {}, 0, false});
  }
}

}  // namespace quarvel::hw::plover
