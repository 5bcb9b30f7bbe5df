#include "hw/egret/flash_bus.h"

namespace quarvel::hw::egret {
namespace {

using namespace std::chrono_literals;
using spiflash::as_text;

}  // namespace

// Egret: command words on the OUT pipe; the byte shifted in comes back in
// the status word.
Result<void, std::string> EgretFlashBus::select() { return as_text(d3xx::write_word(link_.device, 0x0A, 2)); }
Result<void, std::string> EgretFlashBus::deselect() { return as_text(d3xx::write_word(link_.device, 0x0A, 3)); }

Result<void, std::string> EgretFlashBus::send(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> values(bytes.begin(), bytes.end());
  return as_text(d3xx::write_words(link_.device, 0x0B, values));
}

Result<uint8_t, std::string> EgretFlashBus::exchange(uint8_t byte) {
  if (auto w = d3xx::write_word(link_.device, 0x0B, byte); !w) return err(w.error().message());
  link_.clock.sleep_for(1ms);
  auto s = read_gpio(link_);
  if (!s) return err(s.error().message());
  return s->spi_byte;
}

}  // namespace quarvel::hw::egret
