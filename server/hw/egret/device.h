// An open Egret or Egret-X: its D3XX handle with the status read-out state,
// opening through the ordered D3XX libraries, control words, the status
// word and the FPGA reboot.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"
#include "hw/egret/protocol.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/ftdi/d3xx.h"
#include "hw/egret/status_word.h"
#include "hw/driver/open_device.h"

namespace quarvel::hw::egret {

class EgretDevice : public virtual OpenDevice {
 public:
  EgretDevice(d3xx::D3xxDevice link, Clock& clock) : link(std::move(link)), clock(clock) {}

  d3xx::D3xxDevice link;
  GpioReadout readout;
  Clock& clock;

  const std::string& serial() const { return link.serial; }
  EgretLink status_link() { return {link, readout, clock}; }
};

EgretError d3(const d3xx::D3xxError& e);
EgretError status_error(const GpioError& e);

Result<std::unique_ptr<EgretDevice>, EgretError> open(const std::string& serial, Clock& clock = Clock::system());
Result<void, EgretError> write_register(EgretDevice& d, uint8_t reg, uint32_t value);
Result<StatusFields, EgretError> read_status(EgretDevice& d);
// Repeats the read-out every 100 ms until it works or `timeout` has passed.
Result<StatusFields, EgretError> read_status_until(EgretDevice& d, std::chrono::nanoseconds timeout);
Result<StatusFields, EgretError> reboot_fpga(EgretDevice& d);

}  // namespace quarvel::hw::egret
