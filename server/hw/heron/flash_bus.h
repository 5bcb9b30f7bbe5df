// The Heron's configuration bus over its synchronous FIFO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/spiflash/bus.h"
#include "hw/spiflash/flash.h"
#include "hw/transports/ftdi/d2xx.h"

namespace quarvel::hw::heron {

using spiflash::SpiFlashChip;
using spiflash::SpiFlashError;

// Borrows the device and the clock by reference, so both must outlive the bus. Calls on the same
// device share one receive queue and must not overlap.
class HeronFifoBus final : public spiflash::SpiFlashBus {
 public:
  HeronFifoBus(d2xx::D2xxDevice& device, Clock& clock = Clock::system()) : device_(device), clock_(clock) {}
  Result<void, std::string> select() override;
  Result<void, std::string> deselect() override;
  // Bytes go through exchanges on this link.
  Result<void, std::string> send(const std::vector<uint8_t>& bytes) override;
  // Returns the byte shifted in while this one goes out, or 0 if none came in time; a caller
  // cannot tell that 0 from real data.
  Result<uint8_t, std::string> exchange(uint8_t byte) override;
  // For bytes whose answers do not matter, such as a command header.
  Result<void, std::string> exchange_dropped(const std::vector<uint8_t>& bytes) override;
  // Zero means the flash code need not pause for this bus.
  std::chrono::milliseconds settle() const override { return std::chrono::milliseconds(0); }
  Clock& clock() override { return clock_; }

 private:
  d2xx::D2xxDevice& device_;
  Clock& clock_;
};

// The flash operations over this bus.
inline Result<SpiFlashChip, SpiFlashError> probe_fifo(HeronFifoBus& bus) { return spiflash::probe(bus); }
inline Result<std::vector<uint8_t>, SpiFlashError> read_fifo(const SpiFlashChip& chip, HeronFifoBus& bus,
                                                             uint32_t address, uint32_t length) {
  return spiflash::read(chip, bus, address, length);
}

}  // namespace quarvel::hw::heron
