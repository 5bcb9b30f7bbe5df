/*
 * Runs the two bench jobs, both built alike: the family is found from the serial, the device is
 * registered, and the driver call is repeated by with_attempts until it succeeds or the pacing
 * ends it. Failures come back inside the answer as text, and the two log-line helpers only format.
 */
#include "devjobs/production.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "devjobs/firmware_check.h"
#include "hw/model_table/device_family.h"
#include "hw/scan/device_registry.h"

namespace quarvel::devjobs {
namespace {

// One attempt's error: a family without the step says so in its own words.
std::string attempt_error(const hw::DeviceCallFailure& f, hw::DeviceFamily family, const std::string& serial,
                          std::string_view missing) {
  // The name and `missing` are joined without a gap, so `missing` has to begin with a space. An
  // osprey keeps the driver's own message even for not_available.
  if (f.kind == hw::DeviceCallError::not_available && family != hw::DeviceFamily::osprey)
    return fmt::format("{}{}", hw::display_name(family, serial), missing);
  return f.message();
}

}  // namespace

server_msg::FtdiResetDone ftdi_reset(const WorkspaceEnvironment& env, uint32_t id, const std::string& serial,
                                     const std::vector<uint8_t>& groups, bool held, const Pacing& pacing) {
  const std::optional<hw::DeviceFamily> family = hw::family_from_serial(serial);
  if (!family) return {id, no_family_text(serial)};
  // Held until the function returns, so the device stays listed between attempts as well as during
  // them.
  const hw::DeviceRegistration listed = hw::DeviceRegistry::process().register_serial(serial);
  const hw::Driver& driver = env.driver_registry().for_family(family);
  std::string last;
  const AttemptEnd end = with_attempts(pacing, [&] {
    auto done = driver.ftdi_reset(serial, hw::BridgeReset{held, groups});
    if (done) return AttemptEnd::done;
    // Each failure overwrites the one before, so the client gets the last attempt's error. Every
    // error asks for a retry, not_available included.
    last = attempt_error(done.error(), *family, serial, " has no FT601 bridge to reset per group");
    return AttemptEnd::retry;
  });
  if (end == AttemptEnd::done) return {id, std::nullopt};
  return {id, std::move(last)};
}

server_msg::DeviceSerialSet set_device_serial(const WorkspaceEnvironment& env, uint32_t id, const std::string& serial,
                                              const std::string& new_serial, const Pacing& pacing) {
  const std::optional<hw::DeviceFamily> family = hw::family_from_serial(serial);
  if (!family) return {id, serial, no_family_text(serial)};
  // Dropped in reverse order: the new serial first, then the present one.
  const hw::DeviceRegistration present = hw::DeviceRegistry::process().register_serial(serial);
  // Both serials are listed because the device goes by the present one until the change takes
  // effect and by the new one after it.
  const hw::DeviceRegistration renamed = hw::DeviceRegistry::process().register_serial(new_serial);
  const hw::Driver& driver = env.driver_registry().for_family(family);
  std::string last;
  const AttemptEnd end = with_attempts(pacing, [&] {
    auto done = driver.set_device_serial(serial, new_serial);
    if (done) return AttemptEnd::done;
    last = attempt_error(done.error(), *family, serial, " is not given its serial number this way");
    return AttemptEnd::retry;
  });
  // The answer carries the serial the job counts as current: the new one after success, the one
  // asked about after a failure.
  if (end == AttemptEnd::done) return {id, new_serial, std::nullopt};
  return {id, serial, std::move(last)};
}

std::string ftdi_reset_log_line(const std::string& serial, const std::vector<uint8_t>& groups, bool held) {
  // Groups 0 and 2 with `held` set read "groups [0, 2] held true"; no groups give "[]".
  std::vector<unsigned> numbers(groups.begin(), groups.end());
  return fmt::format("production: ftdi reset {} groups [{}] held {}", serial, fmt::join(numbers, ", "), held);
}

std::string serial_log_line(const std::string& serial, const std::string& new_serial) {
  return fmt::format("production: serial {} -> {}", serial, new_serial);
}

}  // namespace quarvel::devjobs
