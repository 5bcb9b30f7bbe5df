/*
 * Finds Herons over D2XX, opens one and brings it up until it answers commands. open drives and
 * samples CBUS3 to tell the board revision, powers a revision A board through its expander, and
 * start_up then waits for the PLL, empties the receive queue and reads the firmware version. The
 * I2C bus is bit-banged on sda, scl and read_sda, which pick their pins by revision, so revision_b
 * has to be set before bus traffic. The CBUS mask and the two port bytes are shadows: a pin change
 * edits the shadow and sends it whole.
 */
#include "hw/heron/device.h"
#include "hw/heron/scan.h"

#include <variant>

#include "core/log.h"

namespace quarvel::hw::heron {
namespace {

using namespace std::chrono_literals;
using K = HeronError::Kind;

HeronError d2(const d2xx::D2xxError& e) { return {K::D2xx, e.message(), 0}; }
Err<HeronError> fail(K k) { return err(HeronError::of(k)); }

HeronResult set_cbus(HeronDevice& d, uint8_t mask) {
  d.link.cbus_mask = mask;
  // Setting a bit mode replaces the one the chip was in, so the link may no longer count on the
  // FIFO being ready.
  d.link.fifo_ready = false;
  // Mode 0x20 is CBUS bit-bang: the high nibble of the mask selects outputs and the low nibble
  // gives their levels. 0x40 therefore drives CBUS2 low, and 0x00 leaves all four pins as inputs.
  if (FtStatus s = d.link.api->set_bit_mode(d.link.handle, mask, 0x20); s != kFtOk)
    return err(d2(d2xx::D2xxError::ftdi(s, "driving the CBUS pins")));
  return {};
}

Result<bool, HeronError> cbus_pin(HeronDevice& d, uint8_t pin) {
  auto r = d2xx::read_cbus(d.link, pin);
  if (!r) return err(d2(r.error()));
  return *r;
}

HeronResult send_pair(HeronDevice& d, uint8_t command, uint8_t value) {
  const uint8_t bytes[2] = {command, value};
  return send(d, bytes);
}

// Raising touches port A only; with n = 3 a port_a of 0xF7 goes back to 0xFF.
HeronResult raise_pin(HeronDevice& d, uint8_t n) {
  d.port_a |= static_cast<uint8_t>(1 << n);
  return send_pair(d, kWritePortA, d.port_a);
}

// Clears the bit in port B first and in port A second, each as its own command, so port B already
// holds the 0 when port A changes.
HeronResult lower_pin(HeronDevice& d, uint8_t n) {
  d.port_b &= static_cast<uint8_t>(~(1 << n));
  if (auto r = send_pair(d, kWritePortB, d.port_b); !r) return r;
  d.port_a &= static_cast<uint8_t>(~(1 << n));
  return send_pair(d, kWritePortA, d.port_a);
}

Result<bool, HeronError> read_pin(HeronDevice& d, uint8_t n) {
  const uint8_t request[1] = {kReadPort};
  if (auto r = send(d, request); !r) return err(r.error());
  std::vector<uint8_t> reply;
  if (auto r = d2xx::read(d.link, 1, reply); !r) return err(d2(r.error()));
  // An empty reply counts as a low pin.
  return !reply.empty() && ((reply[0] >> n) & 1);
}

// The two bus back-ends: CBUS2/CBUS3 open-drain on revision A, FPGA port
// pins 3 and 0 on revision B.
HeronResult sda(HeronDevice& d, bool high) {
  if (d.revision_b) return high ? raise_pin(d, kPortSda) : lower_pin(d, kPortSda);
  uint8_t m = d.link.cbus_mask;
  // High clears the direction bit so the line floats up; low sets it and clears the level bit.
  // From a mask of 0x04, low gives 0x40.
  m = high ? (m & ~0x40) : ((m | 0x40) & ~0x04);
  return set_cbus(d, m);
}

HeronResult scl(HeronDevice& d, bool high) {
  if (d.revision_b) return high ? raise_pin(d, kPortScl) : lower_pin(d, kPortScl);
  uint8_t m = d.link.cbus_mask;
  m = high ? (m & ~0x80) : ((m | 0x80) & ~0x08);
  return set_cbus(d, m);
}

Result<bool, HeronError> read_sda(HeronDevice& d) {
  if (d.revision_b) return read_pin(d, kPortSda);
  return cbus_pin(d, kCbusSda);
}

// Leaves the enclosing function with the error of a failed step. It tests only whether the Result
// holds an error, so a bool inside it is not looked at.
#define HERON_TRY(expr)                        \
  do {                                   \
    if (auto r_ = (expr); !r_) return err(r_.error()); \
  } while (0)

// SDA has to fall while SCL is high. Raising SDA before SCL lets this also serve as the repeated
// start in i2c_read, as no stop condition appears on the way. SCL ends low so that write_byte may
// change SDA.
HeronResult start(HeronDevice& d) {
  HERON_TRY(sda(d, true));
  HERON_TRY(scl(d, true));
  HERON_TRY(sda(d, false));
  return scl(d, false);
}

// SDA is pulled low before SCL rises, so that its own rise, with SCL high, is the stop condition.
HeronResult stop(HeronDevice& d) {
  HERON_TRY(sda(d, false));
  HERON_TRY(scl(d, true));
  return sda(d, true);
}

// Sends the highest bit first and changes SDA only while SCL is low. On the ninth clock SDA is
// released for the receiver, which pulls it low to acknowledge, so a low level returns true.
Result<bool, HeronError> write_byte(HeronDevice& d, uint8_t b) {
  for (int bit = 7; bit >= 0; --bit) {
    HERON_TRY(sda(d, (b >> bit) & 1));
    HERON_TRY(scl(d, true));
    HERON_TRY(scl(d, false));
  }
  HERON_TRY(sda(d, true));
  HERON_TRY(scl(d, true));
  auto level = read_sda(d);
  if (!level) return err(level.error());
  HERON_TRY(scl(d, false));
  return !*level;
}

Result<uint8_t, HeronError> read_byte(HeronDevice& d) {
  uint8_t b = 0;
  for (int i = 0; i < 8; ++i) {
    HERON_TRY(sda(d, true));
    HERON_TRY(scl(d, true));
    auto level = read_sda(d);
    if (!level) return err(level.error());
    b = static_cast<uint8_t>(b << 1 | (*level ? 1 : 0));
    HERON_TRY(scl(d, false));
  }
  // SDA stays released through the ninth clock, which is a not-acknowledge and tells the sender
  // that no further byte is wanted.
  HERON_TRY(sda(d, true));
  HERON_TRY(scl(d, true));
  HERON_TRY(scl(d, false));
  return b;
}

// Register 0 of the power expander, for the rail and PLL bits.
Result<uint8_t, HeronError> expander_input(HeronDevice& d) { return i2c_read(d, kPowerExpander, kExpanderInput); }

// Polls up to 25 times with 50 ms between, about 1.25 s. The second read on each round lets a rail
// that has dropped be reported as PowerRail instead of running on to PllUnlocked.
HeronResult wait_pll_rev_a(HeronDevice& d) {
  for (int i = 0; i < 25; ++i) {
    auto in = expander_input(d);
    if (!in) return err(in.error());
    if (!(*in & kPllUnlockedBit)) return {};
    auto again = expander_input(d);
    if (!again) return err(again.error());
    if (!(*again & kPowerRailBit)) return fail(K::PowerRail);
    d.clock.sleep_for(50ms);
  }
  return fail(K::PllUnlocked);
}

HeronResult power_up_rev_a(HeronDevice& d) {
  auto ack = i2c_probe(d, kPowerExpander);
  if (!ack) return err(ack.error());
  if (!*ack) return fail(K::ExpanderSilent);
  HERON_TRY(i2c_write(d, kPowerExpander, kExpanderConfig, 0xFC));
  HERON_TRY(i2c_write(d, kPowerExpander, kExpanderOutput, 0x3E));
  HERON_TRY(i2c_write(d, kPowerExpander, kExpanderOutput, 0x3E));
  // Each round takes output bit 0 from 0 to 1 and gives the rail 20 ms, for at most 100 rounds or
  // about 2 s. On success the output stays at 0x3F.
  for (int i = 0; i < 100; ++i) {
    HERON_TRY(i2c_write(d, kPowerExpander, kExpanderOutput, 0x3E));
    HERON_TRY(i2c_write(d, kPowerExpander, kExpanderOutput, 0x3F));
    d.clock.sleep_for(20ms);
    auto in = expander_input(d);
    if (!in) return err(in.error());
    if (*in & kPowerRailBit) break;
  }
  // Read afresh because the loop ends the same way on success and on running out of rounds; the
  // rail must also still be up.
  auto in = expander_input(d);
  if (!in) return err(in.error());
  if (!(*in & kPowerRailBit)) return fail(K::PowerRail);
  return wait_pll_rev_a(d);
}

HeronResult start_up(HeronDevice& d) {
  if (!d.revision_b) {
    const uint8_t start_a[1] = {kStartRevA};
    HERON_TRY(send(d, start_a));
    HERON_TRY(send(d, kStartRevAConfig));
    HERON_TRY(wait_pll_rev_a(d));
  } else {
    // Makes CBUS2 an input, since revision B shows the PLL lock there: low means locked. Up to 11
    // reads with 250 ms between them allow 2.5 s.
    HERON_TRY(set_cbus(d, d.link.cbus_mask & ~0x40));
    bool locked = false;
    for (int i = 0; i <= 10 && !locked; ++i) {
      if (i) d.clock.sleep_for(250ms);
      auto pin = cbus_pin(d, kCbusSda);
      if (!pin) return err(pin.error());
      locked = !*pin;
    }
    if (!locked) return fail(K::PllUnlocked);
  }
  const uint8_t pll[1] = {kStartPll};
  HERON_TRY(send(d, pll));
  // The queue must be empty before read_version, which takes the first byte it finds as the
  // answer.
  HERON_TRY(flush(d));
  auto v = read_version(d);
  if (!v) return err(v.error());
  log_info("heron {}: firmware {}.{}", d.serial(), v->first, v->second);
  HERON_TRY(send(d, kStartRun));
  // Clears bits 4, 6 and 5 one command at a time, port B before port A. Port A goes from 0xFF
  // through 0xEF and 0xAF to 0x8F; the bus pins 0 and 3 keep their state.
  for (uint8_t* reg : {&d.port_b, &d.port_a})
    for (int pin : {4, 6, 5}) {
      *reg &= static_cast<uint8_t>(~(1 << pin));
      HERON_TRY(send_pair(d, reg == &d.port_b ? kWritePortB : kWritePortA, *reg));
    }
  // Then sets the same bits in port B, 10 ms apart: 0x10, 0x50, 0x70.
  for (int pin : {4, 6, 5}) {
    d.port_b |= static_cast<uint8_t>(1 << pin);
    HERON_TRY(send_pair(d, kWritePortB, d.port_b));
    d.clock.sleep_for(10ms);
  }
  auto again = read_version(d);
  if (!again) return err(again.error());
  d.firmware_major = again->first;
  d.firmware_minor = again->second;
  return {};
}

}  // namespace

Result<std::vector<std::string>, d2xx::D2xxError> enumerate() {
  const auto& library = d2xx::library();
  if (const auto* reason = std::get_if<std::string>(&library)) return err(d2xx::D2xxError::library_unavailable(*reason));
  auto listed = d2xx::list_devices(std::get<d2xx::ApiRef>(library), kSerialPrefix);
  if (!listed) return err(listed.error());
  std::vector<std::string> out;
  for (auto& d : *listed) out.push_back(std::move(d.serial));
  return out;
}

Result<std::unique_ptr<HeronDevice>, HeronError> open(const std::string& serial, Clock& clock) {
  if (d2xx::is_claimed(serial)) return err(d2(d2xx::D2xxError::already_open(serial)));
  const auto& library = d2xx::library();
  if (const auto* reason = std::get_if<std::string>(&library))
    return err(d2(d2xx::D2xxError::library_unavailable(*reason)));
  auto link = d2xx::open(std::get<d2xx::ApiRef>(library), serial);
  if (!link) return err(d2(link.error()));
  // Dropping the device on any error below closes it and releases the claim.
  auto d = std::make_unique<HeronDevice>(std::move(*link), clock);
  // Drives CBUS3 low for 100 ms, releases it and samples it 1 ms later: still low means revision
  // B, back high means A. The 0x77 keeps the bits of the other three pins.
  HERON_TRY(set_cbus(*d, (d->link.cbus_mask & 0x77) | 0x80));
  clock.sleep_for(100ms);
  HERON_TRY(set_cbus(*d, d->link.cbus_mask & ~0x80));
  clock.sleep_for(1ms);
  auto pin = cbus_pin(*d, kCbusScl);
  if (!pin) return err(pin.error());
  d->revision_b = !*pin;
  log_info("heron {}: revision {}", serial, d->revision_b ? 'B' : 'A');
  if (!d->revision_b) {
    HERON_TRY(power_up_rev_a(*d));
  } else {
    // On revision B the same pin is held low for 500 ms and then driven high, 0x80 followed by
    // 0x88 if the other bits are 0.
    HERON_TRY(set_cbus(*d, (d->link.cbus_mask & 0x77) | 0x80));
    clock.sleep_for(500ms);
    HERON_TRY(set_cbus(*d, d->link.cbus_mask | 0x88));
  }
  HERON_TRY(start_up(*d));
  return d;
}

HeronResult send(HeronDevice& d, std::span<const uint8_t> bytes) {
  if (auto r = d2xx::write(d.link, std::vector<uint8_t>(bytes.begin(), bytes.end())); !r) return err(d2(r.error()));
  return {};
}

Result<uint32_t, HeronError> queue_depth(HeronDevice& d) {
  auto r = d2xx::queue_depth(d.link);
  if (!r) return err(d2(r.error()));
  return *r;
}

HeronResult purge(HeronDevice& d) {
  // Mask 1 purges the receive side only, so commands still waiting to go out are kept.
  if (FtStatus s = d.link.api->purge(d.link.handle, 1); s != kFtOk)
    return err(d2(d2xx::D2xxError::ftdi(s, "purging the receive buffer")));
  return {};
}

Result<std::pair<uint8_t, uint8_t>, HeronError> read_version(HeronDevice& d) {
  const uint8_t request[1] = {kVersionRequest};
  HERON_TRY(send(d, request));
  d.clock.sleep_for(100ms);
  // Stays 0xFF, read as 15.15, if nothing arrives in 20 polls of 50 ms. A reply of 0x23 would be
  // version 2.3.
  uint8_t v = 0xFF;
  for (int i = 0; i < 20; ++i) {
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n) {
      std::vector<uint8_t> reply;
      if (auto r = d2xx::read(d.link, 1, reply); !r) return err(d2(r.error()));
      if (!reply.empty()) v = reply[0];
      break;
    }
    d.clock.sleep_for(50ms);
  }
  return std::pair<uint8_t, uint8_t>(v >> 4, v & 0xF);
}

HeronResult flush(HeronDevice& d) {
  const std::vector<uint8_t> zeros(kFlushZeros, 0);
  HERON_TRY(send(d, zeros));
  d.clock.sleep_for(200ms);
  const auto t0 = d.clock.now();
  auto n = queue_depth(d);
  if (!n) return err(n.error());
  const uint8_t step[1] = {kFlushStep};
  while (*n) {
    HERON_TRY(purge(d));
    HERON_TRY(send(d, step));
    // Running past one second ends the flush without an error, unlike wait_quiet.
    if (d.clock.now() - t0 > 1s) return {};
    n = queue_depth(d);
    if (!n) return err(n.error());
    // An empty queue must still be empty 500 ms later, or the loop goes on.
    if (*n == 0) {
      d.clock.sleep_for(500ms);
      n = queue_depth(d);
      if (!n) return err(n.error());
    }
  }
  return {};
}

HeronResult stop_streaming(HeronDevice& d) {
  const uint8_t stop_cmd[1] = {kStop}, step[1] = {kFlushStep};
  HERON_TRY(send(d, stop_cmd));
  d.clock.sleep_for(50ms);
  return send(d, step);
}

// Purges and sends drain steps until the queue is empty. After a purge that empties it, the 200 ms
// pause gives late bytes time to show before the check at the top. An empty queue wins over the 20
// s limit because it is tested first.
HeronResult wait_quiet(HeronDevice& d) {
  const auto t0 = d.clock.now();
  const uint8_t drain[1] = {kDrainStep};
  for (;;) {
    auto n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n == 0) return {};
    if (d.clock.now() - t0 > 20s) return fail(K::Stalled);
    HERON_TRY(purge(d));
    HERON_TRY(send(d, drain));
    n = queue_depth(d);
    if (!n) return err(n.error());
    if (*n == 0) d.clock.sleep_for(200ms);
  }
}

HeronResult set_terminations(HeronDevice& d, const std::array<IndustrialSetting, 6>& industrial) {
  auto ack = i2c_probe(d, kTerminationExpander);
  if (!ack) return err(ack.error());
  if (!*ack) {
    log_info("heron-x: the industrial expander did not answer, terminations left untouched");
    return {};
  }
  // A 0 bit switches a termination on, and entries 3, 4 and 5 map to bits 2, 1 and 0. With 3 and 5
  // on, the value is 0xFA.
  uint8_t value = 0xFF;
  if (industrial[3].termination_120) value &= ~0x04;
  if (industrial[4].termination_120) value &= ~0x02;
  if (industrial[5].termination_120) value &= ~0x01;
  // The output value goes out before the configuration, so the three pins already have their
  // levels when they become outputs.
  HERON_TRY(i2c_write(d, kTerminationExpander, kExpanderOutput, value));
  return i2c_write(d, kTerminationExpander, kExpanderConfig, 0xF8);
}

Result<bool, HeronError> i2c_probe(HeronDevice& d, uint8_t address) {
  HERON_TRY(start(d));
  // The 7-bit address moves up one to leave bit 0 clear for a write: 0x39 is sent as 0x72.
  auto ack = write_byte(d, static_cast<uint8_t>(address << 1));
  if (!ack) return err(ack.error());
  HERON_TRY(stop(d));
  return *ack;
}

HeronResult i2c_write(HeronDevice& d, uint8_t address, uint8_t reg, uint8_t value) {
  HERON_TRY(start(d));
  for (uint8_t b : {static_cast<uint8_t>(address << 1), reg, value}) HERON_TRY(write_byte(d, b));
  return stop(d);
}

Result<uint8_t, HeronError> i2c_read(HeronDevice& d, uint8_t address, uint8_t reg) {
  HERON_TRY(start(d));
  HERON_TRY(write_byte(d, static_cast<uint8_t>(address << 1)));
  HERON_TRY(write_byte(d, reg));
  // A repeated start turns the bus round without releasing it. For address 0x38 the first address
  // byte is 0x70 and this one 0x71.
  HERON_TRY(start(d));
  HERON_TRY(write_byte(d, static_cast<uint8_t>(address << 1 | 1)));
  auto b = read_byte(d);
  if (!b) return err(b.error());
  HERON_TRY(stop(d));
  return *b;
}

}  // namespace quarvel::hw::heron
