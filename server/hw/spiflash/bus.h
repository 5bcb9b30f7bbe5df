// What the flash logic needs of a device link: one SPI transaction at a
// time on the configuration bus. All calls block; link failures carry the
// link's own display text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/transports/ftdi/clock.h"

namespace quarvel::hw::spiflash {

class SpiFlashBus {
 public:
  virtual ~SpiFlashBus() = default;
  virtual Result<void, std::string> select() = 0;
  virtual Result<void, std::string> deselect() = 0;
  virtual Result<void, std::string> send(const std::vector<uint8_t>& bytes) = 0;
  virtual Result<uint8_t, std::string> exchange(uint8_t byte) = 0;
  // Several exchanges whose answers are dropped (a read's command header).
  virtual Result<void, std::string> exchange_dropped(const std::vector<uint8_t>& bytes);
  // The settle time around a transaction's payload (none on the Heron).
  virtual std::chrono::milliseconds settle() const { return std::chrono::milliseconds(2); }
  virtual Clock& clock() = 0;
};

// A link call's outcome as the bus reports it: its error's display text.
template <class T, class E>
Result<void, std::string> as_text(const Result<T, E>& r) {
  if (r) return {};
  return err(r.error().message());
}

}  // namespace quarvel::hw::spiflash
