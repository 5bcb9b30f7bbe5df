// The Plover's serial link: its port found by the device's USB serial (the
// adapter's letter suffix dropped), five-byte commands, the three-byte
// status, the receive buffer with drain, timed reads and purge.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "hw/plover/flash_bus.h"
#include "hw/plover/protocol.h"
#include "hw/transports/ftdi/clock.h"
#include "hw/transports/transports.h"
#include "platform/serial_port.h"

namespace quarvel::hw::plover {

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control, reads
// that wait 1 ms.
inline const platform::SerialSettings kPortSettings{115200, 8, 'N', 1, false, std::chrono::milliseconds(1)};

struct PloverLinkError {
  enum class Kind : uint8_t { SerialPort, NotFound, AlreadyOpen, NoPermission, NotResponding };
  Kind kind;
  std::string text;  // SerialPort: the port's text; NotFound, AlreadyOpen: the serial; NoPermission: the port
  std::string serial;  // NoPermission
  static PloverLinkError serial_port(std::string t) { return {Kind::SerialPort, std::move(t), {}}; }
  std::string message() const;
  bool operator==(const PloverLinkError&) const = default;
};

using LinkResult = Result<void, PloverLinkError>;

// The serial with an adapter's interface letter dropped: digits and one
// trailing letter lose the letter; anything else stays whole.
std::string normalised_serial(std::string_view usb_serial);

// (serial, port) of the USB serial ports whose normalised serial starts with `prefix`.
Result<std::vector<std::pair<std::string, std::string>>, PloverLinkError> enumerate(const Transports& t,
                                                                                    std::string_view prefix);

// The port as the link uses it (the platform's serial port; tests give a
// device the pseudo-terminal cannot play, such as one that never pauses).
class SerialIo {
 public:
  virtual ~SerialIo() = default;
  virtual std::variant<size_t, std::string> read(std::vector<uint8_t>& out, size_t max) = 0;
  virtual std::optional<std::string> write(std::span<const uint8_t> bytes) = 0;
  virtual std::optional<std::string> flush() = 0;
  virtual std::optional<std::string> clear_input() = 0;
};

class PloverLink {
 public:
  PloverLink(platform::SerialPort port, std::string port_name, std::string serial, Clock& clock);
  PloverLink(std::unique_ptr<SerialIo> port, std::string port_name, std::string serial, Clock& clock)
      : port_(std::move(port)), port_name_(std::move(port_name)), serial_(std::move(serial)), clock_(clock) {}
  PloverLink(PloverLink&&) = default;

  // Bytes as they are, written and flushed.
  LinkResult send_bytes(std::span<const uint8_t> bytes);
  LinkResult send_commands(uint8_t command, const std::vector<uint32_t>& arguments);
  LinkResult send_command(uint8_t command, uint32_t argument);
  LinkResult clear_input();
  Result<size_t, PloverLinkError> drain();
  Result<std::vector<uint8_t>, PloverLinkError> read_for(size_t n, std::chrono::milliseconds timeout);
  Result<PloverStatus, PloverLinkError> read_status();
  // The status once its clock is locked, else the last one read (all zero
  // when none was) after `timeout`.
  PloverStatus wait_for_lock(std::chrono::milliseconds timeout);
  LinkResult purge();

  const std::vector<uint8_t>& received() const { return received_; }
  const std::string& serial() const { return serial_; }
  const std::string& port_name() const { return port_name_; }
  Clock& clock() { return clock_; }

 private:
  std::unique_ptr<SerialIo> port_;
  std::string port_name_;
  std::string serial_;
  Clock& clock_;
  std::vector<uint8_t> received_;
};

Result<PloverLink, PloverLinkError> open_link(const Transports& t, const std::string& serial, std::string_view prefix,
                                              Clock& clock = Clock::system());

// The link as the configuration flash's bus sees it.
class LinkPort final : public PloverPort {
 public:
  explicit LinkPort(PloverLink& link) : link_(link) {}
  Result<void, std::string> send_commands(uint8_t command, const std::vector<uint32_t>& arguments) override;
  Result<void, std::string> clear_input() override;
  Result<void, std::string> drain() override;
  const std::vector<uint8_t>& answer() const override { return link_.received(); }

 private:
  PloverLink& link_;
};

}  // namespace quarvel::hw::plover
