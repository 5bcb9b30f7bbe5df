/*
 * Finds a Plover's serial port by its USB serial, opens it and exchanges command words and status
 * bytes over it. Input flows from the port through the bounded drain into one receive buffer, from
 * which timed reads take their bytes; clearing empties both the port and that buffer. Status
 * requests clear first, so an old answer is not mistaken for the new one. Opening resynchronises
 * the device's command framing before the link is handed out. An adapter at the end offers the
 * same link to the flash code with errors as text.
 */
#include "hw/plover/serial_link.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;
using LinkK = PloverLinkError::Kind;

constexpr size_t kBlock = 4096;
// A device that sends faster than it is read would keep one drain going for
// ever: one drain moves at most this much.
constexpr size_t kDrainLimit = 256 * kBlock;

// Wraps a platform port in the interface the link works through, so the link can equally be built
// on another implementation.
class PlatformSerial final : public SerialIo {
 public:
  explicit PlatformSerial(platform::SerialPort port) : port_(std::move(port)) {}
  std::variant<size_t, std::string> read(std::vector<uint8_t>& out, size_t max) override { return port_.read(out, max); }
  std::optional<std::string> write(std::span<const uint8_t> bytes) override { return port_.write(bytes); }
  std::optional<std::string> flush() override { return port_.flush(); }
  std::optional<std::string> clear_input() override { return port_.clear_input(); }

 private:
  platform::SerialPort port_;
};

}  // namespace

PloverLink::PloverLink(platform::SerialPort port, std::string port_name, std::string serial, Clock& clock)
    : PloverLink(std::make_unique<PlatformSerial>(std::move(port)), std::move(port_name), std::move(serial), clock) {}

std::string PloverLinkError::message() const {
  switch (kind) {
    case LinkK::SerialPort: return "serial port: " + text;
    case LinkK::NotFound: return "no Plover with serial " + text;
    case LinkK::AlreadyOpen: return fmt::format("Plover {} is already open", text);
    case LinkK::NoPermission:
      return fmt::format(
          "no permission to open {} (Plover {}): install the udev rules from packaging/linux/, or add your user to "
          "the dialout group",
          text, serial);
    case LinkK::NotResponding: return "device not responding";
  }
  return text;
}

std::string normalised_serial(std::string_view usb) {
  // 1003250012A becomes 1003250012, but 10032X0012A stays whole. The cast matters because isalpha
  // is undefined for negative char values.
  if (usb.size() >= 2 && std::isalpha(static_cast<unsigned char>(usb.back())) && static_cast<unsigned char>(usb.back()) < 0x80 &&
      std::all_of(usb.begin(), usb.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
    usb.remove_suffix(1);
  return std::string(usb);
}

Result<std::vector<std::pair<std::string, std::string>>, PloverLinkError> enumerate(const Transports& t,
                                                                                    std::string_view prefix) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!t.serial_ports) return err(PloverLinkError::serial_port("no serial-port enumeration in this build"));
  for (const auto& p : t.serial_ports()) {
    if (p.usb_serial.empty()) continue;
    std::string serial = normalised_serial(p.usb_serial);
    // Ports are kept one by one, so a device with two interfaces appears twice under the same
    // serial.
    if (std::string_view(serial).starts_with(prefix)) out.emplace_back(std::move(serial), p.port);
  }
  return out;
}

Result<PloverLink, PloverLinkError> open_link(const Transports& t, const std::string& serial, std::string_view prefix,
                                              Clock& clock) {
  auto ports = enumerate(t, prefix);
  if (!ports) return err(ports.error());
  // The serial must already be without its interface letter, as it is compared with normalised
  // ones. With several ports for a device the first listed is used.
  auto it = std::find_if(ports->begin(), ports->end(), [&](const auto& p) { return p.first == serial; });
  if (it == ports->end()) return err(PloverLinkError{LinkK::NotFound, serial, {}});
  auto opened = t.open_serial(it->second, kPortSettings);
  if (auto* why = std::get_if<std::string>(&opened)) {
    // A port in use is recognised by the end of the error text and reported by serial instead.
    if (std::string_view(*why).ends_with(platform::kPortInUse)) return err(PloverLinkError{LinkK::AlreadyOpen, serial, {}});
    return err(PloverLinkError::serial_port(*why));
  }
  PloverLink link(std::move(std::get<platform::SerialPort>(opened)), it->second, serial, clock);
  // Completes any command the device had half received; it ignores it.
  std::vector<uint8_t> sync(20, 0);
  sync.push_back(kWordEnd);
  if (auto r = link.send_bytes(sync); !r) return err(r.error());
  // Drops whatever has arrived so far, so that the link starts with empty input.
  if (auto r = link.clear_input(); !r) return err(r.error());
  return link;
}

LinkResult PloverLink::send_bytes(std::span<const uint8_t> bytes) {
  if (auto why = port_->write(bytes)) return err(PloverLinkError::serial_port(*why));
  if (auto why = port_->flush()) return err(PloverLinkError::serial_port(*why));
  return {};
}

LinkResult PloverLink::send_commands(uint8_t command, const std::vector<uint32_t>& arguments) {
  std::vector<uint8_t> bytes;
  // Each argument becomes one five-byte word; the whole batch goes out in one write.
  bytes.reserve(5 * arguments.size());
  for (uint32_t a : arguments) {
    const auto w = command_word(command, a);
    bytes.insert(bytes.end(), w.begin(), w.end());
  }
  return send_bytes(bytes);
}

LinkResult PloverLink::send_command(uint8_t command, uint32_t argument) {
  const auto w = command_word(command, argument);
  return send_bytes(w);
}

LinkResult PloverLink::clear_input() {
  received_.clear();
  if (auto why = port_->clear_input()) return err(PloverLinkError::serial_port(*why));
  return {};
}

Result<size_t, PloverLinkError> PloverLink::drain() {
  size_t moved = 0;
  for (;;) {
    auto n = port_->read(received_, kBlock);
    if (auto* why = std::get_if<std::string>(&n)) return err(PloverLinkError::serial_port(*why));
    const size_t got = std::get<size_t>(n);
    moved += got;
    // A short read means the port has run dry for now. The limit of 256 * 4096 bytes is 1 MiB,
    // tested after each block.
    if (got < kBlock || moved >= kDrainLimit) return moved;
  }
}

Result<std::vector<uint8_t>, PloverLinkError> PloverLink::read_for(size_t n, std::chrono::milliseconds timeout) {
  const auto start = clock_.now();
  while (received_.size() < n) {
    auto moved = drain();
    if (!moved) return err(moved.error());
    // Time is checked only when nothing arrived, so the result may hold fewer than n bytes after a
    // timeout or more than n after a large read; callers check the size.
    if (*moved == 0) {
      if (clock_.now() - start >= timeout) break;
      clock_.sleep_for(2ms);
    }
  }
  std::vector<uint8_t> out;
  out.swap(received_);
  return out;
}

Result<PloverStatus, PloverLinkError> PloverLink::read_status() {
  if (auto r = clear_input(); !r) return err(r.error());
  if (auto r = send_command(kCmdStatus, 0); !r) return err(r.error());
  auto got = read_for(3, 500ms);
  if (!got) return err(got.error());
  if (got->size() < 3) return err(PloverLinkError{LinkK::NotResponding, {}, {}});
  // The last three bytes count: with five received, decoding starts at index 2.
  const size_t k = got->size() - 3;
  return decode_status((*got)[k], (*got)[k + 1], (*got)[k + 2]);
}

PloverStatus PloverLink::wait_for_lock(std::chrono::milliseconds timeout) {
  const auto start = clock_.now();
  PloverStatus last;
  for (;;) {
    if (auto s = read_status()) {
      if (s->pll_locked) return *s;
      // Failed reads are passed over and the latest good status is kept. If none succeeds, the
      // default one with its lock flag false is returned, so a caller that needs the lock must
      // test the flag.
      last = *s;
    }
    if (clock_.now() - start >= timeout) return last;
    clock_.sleep_for(100ms);
  }
}

LinkResult PloverLink::purge() {
  const auto start = clock_.now();
  int quiet = 0;
  while (clock_.now() - start < 5s) {
    clock_.sleep_for(50ms);
    auto moved = drain();
    if (!moved) return err(moved.error());
    received_.clear();
    // Two silent rounds in a row, 50 ms apart, count as quiet; a single byte starts the count
    // again. After 5 s it gives up waiting and clears anyway.
    quiet = *moved == 0 ? quiet + 1 : 0;
    if (quiet >= 2) break;
  }
  return clear_input();
}

Result<void, std::string> LinkPort::send_commands(uint8_t command, const std::vector<uint32_t>& arguments) {
  if (auto r = link_.send_commands(command, arguments); !r) return err(r.error().message());
  return {};
}

Result<void, std::string> LinkPort::clear_input() {
  if (auto r = link_.clear_input(); !r) return err(r.error().message());
  return {};
}

Result<void, std::string> LinkPort::drain() {
  if (auto r = link_.drain(); !r) return err(r.error().message());
  return {};
}

}  // namespace quarvel::hw::plover
