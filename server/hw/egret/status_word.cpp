/*
 * Clocks the 33-bit status word out over two GPIO pins and decodes it. read_gpio sets the pins up
 * on first use, waits out a settle time, then alternates one read with one clock change;
 * read_gpio_until repeats it until the clock is locked. The pin state and the time of the last
 * read-out live in the caller's GpioReadout, which has to persist between calls.
 */
#include "hw/egret/status_word.h"

namespace quarvel::hw::egret {
namespace {

using namespace d3xx;

using namespace std::chrono_literals;
constexpr auto kSettle = 25ms;
constexpr auto kDistrust = 100ms;
constexpr int kSlowAttempts = 1000;

Err<GpioError> ftdi(FtStatus s) { return err(GpioError{D3xxError::ftdi(s)}); }

Result<void, GpioError> set_up(D3xxDevice& d, GpioReadout& r) {
  d.gpio_enable |= 1;
  d.gpio_direction &= ~1u;
  if (FtStatus s = d.api->set_gpio_pull(d.handle, 1, 1); s != kFtOk) return ftdi(s);
  if (FtStatus s = d.api->enable_gpio(d.handle, d.gpio_enable, d.gpio_direction); s != kFtOk) return ftdi(s);
  d.gpio_enable |= 3;
  d.gpio_direction |= 2;
  // The clock keeps its level before it becomes an output.
  if (FtStatus s = d.api->write_gpio(d.handle, 2, static_cast<uint32_t>(r.clock_level) << 1); s != kFtOk) return ftdi(s);
  if (FtStatus s = d.api->enable_gpio(d.handle, d.gpio_enable, d.gpio_direction); s != kFtOk) return ftdi(s);
  // Set only after all four calls, so a failure part-way makes the next read-out start the set-up
  // again.
  r.gpio_ready = true;
  return {};
}

}  // namespace

std::string GpioError::message() const {
  return d3xx ? d3xx->message() : "hardware fault: status readout kept failing";
}

EgretStatus EgretStatus::decode(uint64_t w) {
  EgretStatus s;
  s.available_bytes = ((w >> 20) & 0xF) * 4194304;
  s.firmware_version = static_cast<uint8_t>((w >> 10) & 0xF);
  s.hardware_version = static_cast<uint8_t>((w >> 14) & 0x3);
  s.spi_byte = static_cast<uint8_t>(w & 0xFF);
  s.status_bit24 = (w >> 24) & 1;
  s.status_bit25 = (w >> 25) & 1;
  s.status_bit26 = (w >> 26) & 1;
  s.status_bit27 = (w >> 27) & 1;
  s.triggered = (w >> 19) & 1;
  s.clock_locked = (w >> 18) & 1;
  return s;
}

Result<EgretStatus, GpioError> read_gpio(EgretLink link) {
  D3xxDevice& d = link.device;
  GpioReadout& r = link.readout;
  Clock& clock = link.clock;
  if (!r.gpio_ready)
    if (auto s = set_up(d, r); !s) return err(s.error());
  for (int slow = 0;;) {
    auto now = clock.now();
    // A first read-out, or a clock that went backwards, waits the full 25 ms; 10 ms after the last
    // one, 15 ms remain.
    if (!r.last_readout || now < *r.last_readout) clock.sleep_for(kSettle);
    else if (now - *r.last_readout < kSettle) clock.sleep_for(kSettle - (now - *r.last_readout));
    if (d.poisoned) return err(GpioError{D3xxError::poisoned(d.poison_status)});
    auto t0 = clock.now();
    uint64_t w = 0;
    for (int i = 0; i < 33; ++i) {
      uint32_t value = 0;
      trace(2, "> read_gpio");
      FtStatus s = d.api->read_gpio(d.handle, &value);
      trace(2, "< read_gpio");
      if (s != kFtOk) return ftdi(s);
      r.clock_level ^= 1;
      if (FtStatus ws = d.api->write_gpio(d.handle, 2, static_cast<uint32_t>(r.clock_level) << 1); ws != kFtOk)
        return ftdi(ws);
      w = w << 1 | (value & 1);
    }
    // 33 changes from 0 leave the clock at 1, so it is put back low for the next read-out.
    r.clock_level = 0;
    if (FtStatus s = d.api->write_gpio(d.handle, 2, 0); s != kFtOk) return ftdi(s);
    auto end = clock.now();
    r.last_readout = end;
    // A word that took 100 ms or more is dropped and read again; the thousandth slow one ends in
    // the hardware fault.
    if (end - t0 < kDistrust) return EgretStatus::decode(w);
    if (++slow >= kSlowAttempts) return err(GpioError{});
  }
}

Result<EgretStatus, GpioError> read_gpio_until(EgretLink link, std::chrono::nanoseconds timeout) {
  auto start = link.clock.now();
  for (;;) {
    auto s = read_gpio(link);
    if (!s || s->clock_locked) return s;
    // Checked after a read, so even a zero timeout gives one status.
    if (link.clock.now() - start >= timeout) return s;
    link.clock.sleep_for(100ms);
  }
}

}  // namespace quarvel::hw::egret
