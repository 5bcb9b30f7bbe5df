// The Egret's configuration bus: D3XX command words out, the byte shifted
// in read back from the status word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/egret/status_word.h"
#include "hw/spiflash/bus.h"
#include "hw/spiflash/flash.h"

namespace quarvel::hw::egret {

using spiflash::FlashProgress;
using spiflash::SpiFlashChip;
using spiflash::SpiFlashError;

// Lets the shared spiflash code drive the flash over the Egret's link. Of the bus operations only
// exchange reads anything back; the others just write command words.
class EgretFlashBus final : public spiflash::SpiFlashBus {
 public:
  explicit EgretFlashBus(EgretLink link) : link_(link) {}
  Result<void, std::string> select() override;
  Result<void, std::string> deselect() override;
  // Widens each byte to its own 32-bit word and hands them all over in one write; nothing shifted
  // in meanwhile is read.
  Result<void, std::string> send(const std::vector<uint8_t>& bytes) override;
  // Sleeps 1 ms on the link's clock between writing the byte and reading the status word, so 32
  // bytes read this way take at least 32 ms of that clock.
  Result<uint8_t, std::string> exchange(uint8_t byte) override;
  // The same clock exchange sleeps on, so a test can replace both.
  Clock& clock() override { return link_.clock; }

 private:
  EgretLink link_;
};

// The flash operations over this bus.
inline Result<SpiFlashChip, SpiFlashError> probe_d3xx(EgretFlashBus& bus) { return spiflash::probe(bus); }
inline Result<void, SpiFlashError> wait_ready_d3xx(EgretFlashBus& bus) { return spiflash::wait_ready(bus); }
inline Result<void, SpiFlashError> erase_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, uint32_t start,
                                              uint32_t length, const FlashProgress& progress) {
  return spiflash::erase(chip, bus, start, length, progress);
}
inline Result<void, SpiFlashError> program_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, uint32_t address,
                                                const std::vector<uint8_t>& data, bool poll_status,
                                                const FlashProgress& progress) {
  return spiflash::program(chip, bus, address, data, poll_status, progress);
}
inline Result<std::vector<uint8_t>, SpiFlashError> read_recovery_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus) {
  return spiflash::read_recovery(chip, bus);
}
// The test gets true on a first call and false on a repeat, with the recovery record already in
// place.
inline Result<bool, SpiFlashError> write_image_d3xx(const SpiFlashChip& chip, EgretFlashBus& bus, bool erase_first) {
  return spiflash::write_image(chip, bus, erase_first);
}

}  // namespace quarvel::hw::egret
