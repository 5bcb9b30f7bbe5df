/*
 * Carries SPI flash traffic over the Heron's FIFO, one command pair for each byte. Each shifted
 * byte puts one answer in the receive queue, so send and exchange_dropped also collect answers
 * nobody wants; a leftover would be taken for the next exchange's result.
 */
#include "hw/heron/flash_bus.h"

namespace quarvel::hw::heron {
namespace {

using namespace std::chrono_literals;
using spiflash::as_text;

// With 5 ms after each empty poll this allows 2.5 s for an answer.
constexpr int kFifoPolls = 500;

}  // namespace

// Heron: 0x90 selects, 0x91 deselects, 0x92 and a byte shifts it; the
// answer waits in the receive queue.
Result<void, std::string> HeronFifoBus::select() { return as_text(d2xx::write(device_, {0x90})); }
Result<void, std::string> HeronFifoBus::deselect() { return as_text(d2xx::write(device_, {0x91})); }

Result<void, std::string> HeronFifoBus::send(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes)
    if (auto r = exchange(b); !r) return err(r.error());
  return {};
}

Result<uint8_t, std::string> HeronFifoBus::exchange(uint8_t byte) {
  if (auto w = d2xx::write(device_, {0x92, byte}); !w) return err(w.error().message());
  for (int i = 0; i < kFifoPolls; ++i) {
    auto depth = d2xx::queue_depth(device_);
    if (!depth) return err(depth.error().message());
    if (*depth > 0) {
      auto got = d2xx::read_exact(device_, 1);
      if (!got) return err(got.error().message());
      return got->empty() ? uint8_t{0} : (*got)[0];
    }
    clock_.sleep_for(5ms);
  }
  // No answer within the polls reads as 0, not as an error.
  return uint8_t{0};
}

// Sends all pairs in one write, which saves a round trip per byte: 0x03 0x00 becomes 92 03 92 00.
Result<void, std::string> HeronFifoBus::exchange_dropped(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> pairs;
  for (uint8_t b : bytes) {
    pairs.push_back(0x92);
    pairs.push_back(b);
  }
  if (auto w = d2xx::write(device_, pairs); !w) return err(w.error().message());
  for (int i = 0; i < kFifoPolls; ++i) {
    auto depth = d2xx::queue_depth(device_);
    if (!depth) return err(depth.error().message());
    // Waits for the full count, as each byte sent is answered by one.
    if (*depth >= bytes.size()) {
      auto got = d2xx::read_exact(device_, bytes.size());
      if (!got) return err(got.error().message());
      return {};
    }
    clock_.sleep_for(5ms);
  }
  return {};
}

}  // namespace quarvel::hw::heron
