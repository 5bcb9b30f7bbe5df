/*
 * Carries the flash bus over three device links, each class turning select, deselect, send and
 * exchange into that link's own commands. The links differ mainly in how the byte shifted in comes
 * back: in a status word on the Egret, through a polled receive queue on the Heron, and framed in
 * three serial bytes on the Plover. Callers bracket their bytes with select and deselect; nothing
 * here tracks whether a transaction is open. Link errors are passed up as plain text.
 */
#include "hw/spiflash/links.h"

namespace quarvel::hw::spiflash {
namespace {

using namespace std::chrono_literals;

// Drops any value and keeps only the error's message, since the bus interface reports failures as
// strings.
template <class T, class E>
Result<void, std::string> as_text(const Result<T, E>& r) {
  if (r) return {};
  return err(r.error().message());
}

// With the 5 ms sleep after each poll this bounds a wait at 2.5 s.
constexpr int kFifoPolls = 500;

}  // namespace

// Egret: command words on the OUT pipe; the byte shifted in comes back in
// the status word.
Result<void, std::string> EgretFlashBus::select() { return as_text(d3xx::write_word(link_.device, 0x0A, 2)); }
Result<void, std::string> EgretFlashBus::deselect() { return as_text(d3xx::write_word(link_.device, 0x0A, 3)); }

// Widens each byte to a command word and hands all of them over in one call, without reading the
// status word.
Result<void, std::string> EgretFlashBus::send(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> values(bytes.begin(), bytes.end());
  return as_text(d3xx::write_words(link_.device, 0x0B, values));
}

Result<uint8_t, std::string> EgretFlashBus::exchange(uint8_t byte) {
  if (auto w = d3xx::write_word(link_.device, 0x0B, byte); !w) return err(w.error().message());
  // Nothing below ties the status word to the byte just written, so this pause must stay between
  // the write and the read.
  link_.clock.sleep_for(1ms);
  auto s = d3xx::read_gpio(link_);
  if (!s) return err(s.error().message());
  return s->spi_byte;
}

// Heron: 0x90 selects, 0x91 deselects, 0x92 and a byte shifts it; the
// answer waits in the receive queue.
Result<void, std::string> HeronFifoBus::select() { return as_text(d2xx::write(device_, {0x90})); }
Result<void, std::string> HeronFifoBus::deselect() { return as_text(d2xx::write(device_, {0x91})); }

Result<void, std::string> HeronFifoBus::send(const std::vector<uint8_t>& bytes) {
  // Each exchange takes its answer off the receive queue. Left there, it would be read as the
  // answer to a later byte.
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
  // Silence counts as a zero byte, not an error, so a caller cannot tell it from a flash that
  // answered 0x00.
  return uint8_t{0};
}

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
    // Waits for one answer per byte sent, then reads them all, leaving the queue empty for the
    // next exchange.
    if (*depth >= bytes.size()) {
      auto got = d2xx::read_exact(device_, bytes.size());
      if (!got) return err(got.error().message());
      return {};
    }
    clock_.sleep_for(5ms);
  }
  return {};
}

// Plover: command 10 begins (2) and ends (3) a transaction, command 11
// shifts a byte, with bit 8 set answering with three bytes.
Result<void, std::string> PloverFlashBus::select() { return port_.send_commands(10, {2}); }
Result<void, std::string> PloverFlashBus::deselect() { return port_.send_commands(10, {3}); }

Result<void, std::string> PloverFlashBus::send(const std::vector<uint8_t>& bytes) {
  // A byte never exceeds 0xFF, so bit 8 stays clear and no answers are requested.
  return port_.send_commands(11, std::vector<uint32_t>(bytes.begin(), bytes.end()));
}

Result<uint8_t, std::string> PloverFlashBus::exchange(uint8_t byte) {
  // Leftover bytes would count towards the three awaited below.
  if (auto c = port_.clear_input(); !c) return err(c.error());
  if (auto s = port_.send_commands(11, {0x100u | byte}); !s) return err(s.error());
  auto deadline = clock_.now() + 500ms;
  while (port_.answer().size() < 3) {
    size_t before = port_.answer().size();
    if (auto d = port_.drain(); !d) return err(d.error());
    if (port_.answer().size() >= 3) break;
    // Checked after draining, so an answer that arrives just at the deadline is still accepted.
    if (clock_.now() >= deadline) return err(std::string(kPloverStoppedAnswering));
    if (port_.answer().size() == before) clock_.sleep_for(2ms);
  }
  const auto& a = port_.answer();
  // The middle byte of the three, counted from the end: AA 5C 55 yields 5C.
  return a[a.size() - 2];
}

}  // namespace quarvel::hw::spiflash
