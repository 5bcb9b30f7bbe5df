// One serial port, opened raw through termios: reads wait at most the read
// time-out, writes go out whole. Errors are the system's texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarvel::platform {

struct SerialSettings {
  uint32_t baud = 115200;
  uint8_t data_bits = 8;  // 5 to 8
  char parity = 'N';      // 'N', 'E' or 'O'
  uint8_t stop_bits = 1;  // 1 or 2
  bool flow_control = false;  // RTS/CTS
  std::chrono::milliseconds read_timeout{100};
};

// The end of the error text of an open refused because another program
// holds the port.
inline constexpr std::string_view kPortInUse = "the port is in use by another program";

class SerialPort {
 public:
  // The open port, or why it could not be opened or set up. The port is held
  // exclusively (an advisory lock) while it is open.
  static std::variant<SerialPort, std::string> open(const std::string& path, const SerialSettings& settings);

  SerialPort(SerialPort&& o) noexcept;
  SerialPort& operator=(SerialPort&& o) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Appends up to `max` bytes that arrive within the read time-out; the
  // count (0 after the time-out) or the error.
  std::variant<size_t, std::string> read(std::vector<uint8_t>& out, size_t max);
  // None, or the error.
  std::optional<std::string> write(std::span<const uint8_t> bytes);
  // Waits until what was written has gone out.
  std::optional<std::string> flush();
  // Drops what waits in the input.
  std::optional<std::string> clear_input();

 private:
  SerialPort(int fd, std::chrono::milliseconds read_timeout) : fd_(fd), read_timeout_(read_timeout) {}
  int fd_ = -1;
  std::chrono::milliseconds read_timeout_;
};

}  // namespace quarvel::platform
