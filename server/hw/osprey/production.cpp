/*
 * Carries out two bench steps over the controller link: replacing the stored serial number and
 * driving the bridge resets. Both check their arguments before opening the link, so a refused call
 * sends nothing to the device. The serial change goes on to rewrite a file, verify it, restart the
 * controller and wait until it answers under the new serial.
 */
#include "hw/osprey/production.h"

#include <fmt/format.h>

#include "core/log.h"
#include "hw/osprey/config_link.h"
#include "hw/osprey/file_ops.h"
#include "hw/osprey/protocol.h"
#include "hw/transports/ftdi/d3xx.h"

namespace quarvel::hw::osprey {
namespace {

constexpr const char* kSerialFile = "sn.txt";

}  // namespace

// The shape is checked before the prefix, so text of the wrong length or with a letter gets the
// digits message, and 13 digits with an unknown prefix get the unknown-model one.
Result<OspreyModel, OspreyError> validate_serial(const std::string& text) {
  const bool digits = text.size() == 13 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return err(OspreyError::message(fmt::format("a serial number is {} digits, got {}", 13, d3xx::quoted(text))));
  auto model = model_from_serial(text);
  if (!model) return err(OspreyError::unknown_model(text));
  return *model;
}

Result<void, OspreyError> set_serial_number(UsbHost& host, const std::string& serial, const std::string& new_serial,
                                            Clock& clock) {
  if (auto valid = validate_serial(new_serial); !valid) return err(valid.error());
  auto opened = OspreyLink::open_retrying(host, serial, clock);
  if (!opened) return err(OspreyError::of(opened.error()));
  OspreyLinkRef link = std::move(*opened);
  if (auto r = remove_if_present(*link, kSerialFile); !r) return r;
  if (auto r = create_file(*link, kSerialFile); !r) return r;
  // A view into new_serial, not a copy; the same bytes are written and then used for the checksum
  // comparison.
  const std::span<const uint8_t> digits(reinterpret_cast<const uint8_t*>(new_serial.data()), new_serial.size());
  // The 13 digits go as one block.
  if (auto r = write_file(*link, digits, {}, {}); !r) return r;
  if (auto r = close_file(*link, kSerialFile); !r) return r;
  if (auto r = verify_file(*link, kSerialFile, crc32_of(digits)); !r) return r;
  // The restart can cut off its own acknowledgement, so a failure here is just logged and the wait
  // below decides the outcome.
  if (auto r = link->request_restart(false); !r)
    log_info("osprey: reboot request unacknowledged ({}), waiting for the device anyway", r.error().text());
  link.reset();
  clock.sleep_for(milliseconds(200));
  const auto deadline = clock.now() + std::chrono::seconds(9);
  while (true) {
    // Opening is not enough: the controller must also answer a ping. The attempt comes before the
    // deadline test, so at least one is made.
    if (auto back = OspreyLink::open(host, new_serial, clock); back && (*back)->ping(milliseconds(250))) return {};
    if (clock.now() >= deadline)
      return err(OspreyError::message(fmt::format(
          "the device did not come back as {} after the restart. Unplug it and plug it in again.", new_serial)));
    clock.sleep_for(milliseconds(250));
  }
}

Result<void, OspreyError> reset_ft601_bridge(UsbHost& host, const std::string& serial,
                                             const std::vector<uint8_t>& groups, bool held, Clock& clock) {
  const auto model = model_from_serial(serial);
  if (!model) return err(OspreyError::unknown_model(serial));
  // The model's enum value serves as the highest valid group index, so a model with value 0
  // accepts group 0 alone.
  for (uint8_t g : groups)
    if (g > static_cast<uint8_t>(*model))
      return err(OspreyError::message(fmt::format("group {} does not exist: a {} has {} group(s)", g,
                                                  model_name(*model), group_count(*model))));
  auto opened = OspreyLink::open_retrying(host, serial, clock);
  if (!opened) return err(OspreyError::of(opened.error()));
  // One bit per group: groups 0 and 2 give 0x01 | 0x04 = 0x05. Duplicates change nothing.
  uint8_t mask = 0;
  for (uint8_t g : groups) mask |= static_cast<uint8_t>(1u << (g % 8));
  if (groups.empty()) mask = 0xFF;
  auto answer = (*opened)->request(code::bridge_reset, {static_cast<uint8_t>(held ? 0 : 1), mask}, std::chrono::seconds(1));
  if (!answer) return err(OspreyError::of(answer.error()));
  return {};
}

}  // namespace quarvel::hw::osprey
