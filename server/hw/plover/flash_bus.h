// The Plover's configuration bus over its serial link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "hw/spiflash/bus.h"

namespace quarvel::hw::plover {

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

class PloverFlashBus final : public spiflash::SpiFlashBus {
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

}  // namespace quarvel::hw::plover
