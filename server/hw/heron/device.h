// An open Heron or Heron-X: its D2XX handle with the FPGA port shadows,
// opening (revision detection, power-up, PLL waits, start-up), the FIFO
// command operations and the two-wire bus on either back-end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/driver/open_device.h"
#include "hw/heron/protocol.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/ftdi/d2xx.h"

namespace quarvel::hw::heron {

class HeronDevice : public virtual OpenDevice {
 public:
  HeronDevice(d2xx::D2xxDevice link, Clock& clock) : link(std::move(link)), clock(clock) {}

  d2xx::D2xxDevice link;
  Clock& clock;
  uint8_t firmware_major = 0;
  uint8_t firmware_minor = 0;
  bool revision_b = false;
  uint8_t port_a = 0xFF;
  uint8_t port_b = 0x00;

  const std::string& serial() const { return link.serial; }
};

using HeronResult = Result<void, HeronError>;

// The serials of the attached Herons and Heron-Xs.
Result<std::vector<std::string>, d2xx::D2xxError> enumerate();
Result<std::unique_ptr<HeronDevice>, HeronError> open(const std::string& serial, Clock& clock = Clock::system());

HeronResult send(HeronDevice& d, std::span<const uint8_t> bytes);
// 15.15 when the device never answers.
Result<std::pair<uint8_t, uint8_t>, HeronError> read_version(HeronDevice& d);
HeronResult flush(HeronDevice& d);
HeronResult stop_streaming(HeronDevice& d);
HeronResult wait_quiet(HeronDevice& d);
HeronResult purge(HeronDevice& d);
Result<uint32_t, HeronError> queue_depth(HeronDevice& d);
HeronResult set_terminations(HeronDevice& d, const std::array<IndustrialSetting, 6>& industrial);

Result<bool, HeronError> i2c_probe(HeronDevice& d, uint8_t address);
HeronResult i2c_write(HeronDevice& d, uint8_t address, uint8_t reg, uint8_t value);
Result<uint8_t, HeronError> i2c_read(HeronDevice& d, uint8_t address, uint8_t reg);

}  // namespace quarvel::hw::heron
