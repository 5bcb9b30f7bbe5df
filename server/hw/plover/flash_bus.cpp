/*
 * Carries SPI flash transactions over the Plover's command link: select and deselect frame a
 * transaction, and between them bytes are either sent without a reply or exchanged for one.
 */
#include "hw/plover/flash_bus.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;

}  // namespace

// Plover: command 10 begins (2) and ends (3) a transaction, command 11
// shifts a byte, with bit 8 set answering with three bytes.
Result<void, std::string> PloverFlashBus::select() { return port_.send_commands(10, {2}); }
Result<void, std::string> PloverFlashBus::deselect() { return port_.send_commands(10, {3}); }

Result<void, std::string> PloverFlashBus::send(const std::vector<uint8_t>& bytes) {
  return port_.send_commands(11, std::vector<uint32_t>(bytes.begin(), bytes.end()));
}

// Clears the input first so that stale bytes are not counted towards the three-byte answer. Byte
// 0x9F goes out as argument 0x19F.
Result<uint8_t, std::string> PloverFlashBus::exchange(uint8_t byte) {
  if (auto c = port_.clear_input(); !c) return err(c.error());
  if (auto s = port_.send_commands(11, {0x100u | byte}); !s) return err(s.error());
  auto deadline = clock_.now() + 500ms;
  while (port_.answer().size() < 3) {
    size_t before = port_.answer().size();
    if (auto d = port_.drain(); !d) return err(d.error());
    if (port_.answer().size() >= 3) break;
    if (clock_.now() >= deadline) return err(std::string(kPloverStoppedAnswering));
    if (port_.answer().size() == before) clock_.sleep_for(2ms);
  }
  const auto& a = port_.answer();
  // The reply is the middle one of the last three bytes.
  return a[a.size() - 2];
}

}  // namespace quarvel::hw::plover
