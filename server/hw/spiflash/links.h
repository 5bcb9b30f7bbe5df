// The three device links that carry the configuration bus: the Egret's
// D3XX command words with the answer in the GPIO status word, the Heron's
// synchronous FIFO, and the Plover's serial link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/ftdi/d2xx.h"
#include "hw/ftdi/egret_gpio.h"
#include "hw/spiflash/bus.h"
#include "hw/spiflash/flash.h"

namespace quarvel::hw::spiflash {

class EgretFlashBus final : public SpiFlashBus {
 public:
  explicit EgretFlashBus(d3xx::EgretLink link) : link_(link) {}
  Result<void, std::string> select() override;
  Result<void, std::string> deselect() override;
  Result<void, std::string> send(const std::vector<uint8_t>& bytes) override;
  Result<uint8_t, std::string> exchange(uint8_t byte) override;
  Clock& clock() override { return link_.clock; }

 private:
  d3xx::EgretLink link_;
};

class HeronFifoBus final : public SpiFlashBus {
 public:
  HeronFifoBus(d2xx::D2xxDevice& device, Clock& clock = Clock::system()) : device_(device), clock_(clock) {}
  Result<void, std::string> select() override;
  Result<void, std::string> deselect() override;
  // Bytes go through exchanges on this link.
  Result<void, std::string> send(const std::vector<uint8_t>& bytes) override;
  Result<uint8_t, std::string> exchange(uint8_t byte) override;
  Result<void, std::string> exchange_dropped(const std::vector<uint8_t>& bytes) override;
  std::chrono::milliseconds settle() const override { return std::chrono::milliseconds(0); }
  Clock& clock() override { return clock_; }

 private:
  d2xx::D2xxDevice& device_;
  Clock& clock_;
};

// What the SPI flash code needs of the Plover's serial link (the link
// itself belongs to the Plover driver).
class PloverPort {
 public:
  virtual ~PloverPort() = default;
  // Sends command << 24 | argument per argument, little-endian, each
  // followed by 0x1A, in one write.
  virtual Result<void, std::string> send_commands(uint8_t command, const std::vector<uint32_t>& arguments) = 0;
  // Drops what waits in the port's input and in the answer buffer.
  virtual Result<void, std::string> clear_input() = 0;
  // Reads what waits into the answer buffer.
  virtual Result<void, std::string> drain() = 0;
  virtual const std::vector<uint8_t>& answer() const = 0;
};

class PloverFlashBus final : public SpiFlashBus {
 public:
  PloverFlashBus(PloverPort& port, Clock& clock = Clock::system()) : port_(port), clock_(clock) {}
  Result<void, std::string> select() override;
  Result<void, std::string> deselect() override;
  Result<void, std::string> send(const std::vector<uint8_t>& bytes) override;
  Result<uint8_t, std::string> exchange(uint8_t byte) override;
  Clock& clock() override { return clock_; }

 private:
  PloverPort& port_;
  Clock& clock_;
};

inline constexpr const char* kPloverStoppedAnswering =
    "The device stopped answering its configuration link during the update.";

}  // namespace quarvel::hw::spiflash

namespace quarvel::hw::spiflash {

// The operations under each link's own name.
inline Result<SpiFlashChip, SpiFlashError> probe_d3xx(EgretFlashBus& bus) { return probe(bus); }
inline Result<SpiFlashChip, SpiFlashError> probe_fifo(HeronFifoBus& bus) { return probe(bus); }
inline Result<void, SpiFlashError> wait_ready_d3xx(EgretFlashBus& bus) { return wait_ready(bus); }
inline Result<void, SpiFlashError> erase_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, uint32_t start,
                                              uint32_t length, const FlashProgress& progress) {
  return erase(chip, bus, start, length, progress);
}
inline Result<void, SpiFlashError> program_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, uint32_t address,
                                                const std::vector<uint8_t>& data, bool poll_status,
                                                const FlashProgress& progress) {
  return program(chip, bus, address, data, poll_status, progress);
}
inline Result<std::vector<uint8_t>, SpiFlashError> read_recovery_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus) {
  return read_recovery(chip, bus);
}
inline Result<bool, SpiFlashError> write_image_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, bool erase_first) {
  return write_image(chip, bus, erase_first);
}
inline Result<std::vector<uint8_t>, SpiFlashError> read_fifo(const SpiFlashChip& chip, HeronFifoBus& bus,
                                                             uint32_t address, uint32_t length) {
  return read(chip, bus, address, length);
}

}  // namespace quarvel::hw::spiflash
