// The Egret status word, clocked out of the FT60x's GPIO pins: GPIO1 is
// driven as a clock, GPIO0 gives one bit per step, 33 bits, first bit read
// is bit 32.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/ftdi/d3xx.h"

namespace quarvel::hw::egret {

struct GpioReadout {
  std::optional<Clock::time_point> last_readout;
  uint8_t clock_level = 0;
  bool gpio_ready = false;
};

struct EgretStatus {
  uint64_t available_bytes = 0;
  uint8_t firmware_version = 0;
  uint8_t hardware_version = 0;
  uint8_t spi_byte = 0;
  bool status_bit24 = false, status_bit25 = false, status_bit26 = false, status_bit27 = false;
  bool triggered = false;
  bool clock_locked = false;

  static EgretStatus decode(uint64_t word);
  bool operator==(const EgretStatus&) const = default;
};

// What a read-out fails with: a library error, or read-outs that kept
// taking too long. The Egret driver's error carries both.
struct GpioError {
  std::optional<::quarvel::hw::d3xx::D3xxError> d3xx;  // none: the hardware fault
  std::string message() const;
  bool operator==(const GpioError&) const = default;
};

// The Egret record's link half: its device and its read-out state.
struct EgretLink {
  d3xx::D3xxDevice& device;
  GpioReadout& readout;
  Clock& clock = Clock::system();
};

Result<EgretStatus, GpioError> read_gpio(EgretLink link);
// Reads until the clock is locked or `timeout` has passed (the status then
// says it is not locked); an error ends the wait at once.
Result<EgretStatus, GpioError> read_gpio_until(EgretLink link, std::chrono::nanoseconds timeout);

}  // namespace quarvel::hw::egret
