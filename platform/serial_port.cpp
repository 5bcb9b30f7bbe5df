/*
 * Drives a serial port through a non-blocking descriptor, with poll doing the waiting. Opening
 * works out the new settings first, then takes the lock, and only then applies them, so a refused
 * open leaves the line as it was. The object owns the descriptor, and -1 marks one that was moved
 * from. Reads and writes share the one time-out.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quarvel::platform {
namespace {

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// termios takes B constants, so a rate outside this table is refused, not rounded.
std::optional<speed_t> speed_of(uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    case 3000000: return B3000000;
    case 4000000: return B4000000;
  }
  return std::nullopt;
}

// The port's settings with `s` applied, not yet set.
std::variant<termios, std::string> settings_for(int fd, const SerialSettings& s) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return system_error("reading the port settings");
  // Turns off echo, line editing and character translation. It also picks 8 bits without parity,
  // so it must come before the choices below.
  cfmakeraw(&t);
  const auto speed = speed_of(s.baud);
  if (!speed) return "unsupported baud rate " + std::to_string(s.baud);
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  // The data bits are values of one mask, not separate flags: CS7 OR-ed onto the CS8 left by
  // cfmakeraw would still be CS8 on Linux.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  switch (s.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return "unsupported data bits " + std::to_string(s.data_bits);
  }
  if (s.parity == 'E') t.c_cflag |= PARENB;
  else if (s.parity == 'O') t.c_cflag |= PARENB | PARODD;
  else if (s.parity != 'N') return std::string("unsupported parity ") + s.parity;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  else if (s.stop_bits != 1) return "unsupported stop bits " + std::to_string(s.stop_bits);
  if (s.flow_control) t.c_cflag |= CRTSCTS;
  // Ignores the modem's carrier line and turns the receiver on.
  t.c_cflag |= CLOCAL | CREAD;
  // With both at 0 a read never waits for bytes, which leaves the time-out to poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

std::variant<SerialPort, std::string> SerialPort::open(const std::string& path, const SerialSettings& settings) {
  // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps the open
  // from waiting for a carrier. O_CLOEXEC stops started programs from inheriting the descriptor
  // and its lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_error(("opening " + path).c_str());
  // Owns the descriptor from here on, so the early returns below close it.
  SerialPort port(fd, settings.read_timeout);
  auto t = settings_for(fd, settings);
  if (auto* why = std::get_if<std::string>(&t)) return *why;
  // Settings are applied only once the port is ours: a busy port keeps its own.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return "opening " + path + ": " + std::string(kPortInUse);
    return system_error(("locking " + path).c_str());
  }
  if (tcsetattr(fd, TCSANOW, &std::get<termios>(t)) != 0) return system_error("setting up the port");
  return port;
}

SerialPort::SerialPort(SerialPort&& o) noexcept : fd_(std::exchange(o.fd_, -1)), read_timeout_(o.read_timeout_) {}

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
  if (this != &o) {
    // Closes the port held so far before taking over the other one.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    read_timeout_ = o.read_timeout_;
  }
  return *this;
}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<size_t, std::string> SerialPort::read(std::vector<uint8_t>& out, size_t max) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(read_timeout_.count()));
  if (ready < 0) return errno == EINTR ? size_t{0} : std::variant<size_t, std::string>(system_error("waiting for the port"));
  if (ready == 0) return size_t{0};
  const size_t before = out.size();
  // Grows by `max`, then trims to what came: with 10 bytes held, a `max` of 64 and 5 read, the
  // size goes to 74 and back to 15.
  out.resize(before + max);
  const ssize_t n = ::read(fd_, out.data() + before, max);
  if (n < 0) {
    out.resize(before);
    if (errno == EAGAIN || errno == EINTR) return size_t{0};
    return system_error("reading from the port");
  }
  out.resize(before + static_cast<size_t>(n));
  // Nothing to read from a port whose device has gone.
  if (n == 0 && (p.revents & (POLLHUP | POLLERR))) return std::string("reading from the port: the device has gone");
  return static_cast<size_t>(n);
}

// Goes on after a partial write: if 4 of 10 bytes are taken, the next call offers the 6 from index
// 4. An error can follow bytes already accepted.
std::optional<std::string> SerialPort::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The output buffer is full. The time-out covers each wait for room, not the whole write.
      if (errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(read_timeout_.count())) <= 0) return std::string("writing to the port timed out");
        continue;
      }
      return system_error("writing to the port");
    }
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> SerialPort::flush() {
  // This wait is not bound by the read time-out.
  if (tcdrain(fd_) != 0) return system_error("flushing the port");
  return std::nullopt;
}

std::optional<std::string> SerialPort::clear_input() {
  // TCIFLUSH drops received bytes not yet read and leaves pending output alone.
  if (tcflush(fd_, TCIFLUSH) != 0) return system_error("clearing the port's input");
  return std::nullopt;
}

}  // namespace quarvel::platform
