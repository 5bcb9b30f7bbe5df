/*
 * Runs each simulated device on a pseudo-terminal with its own thread, and reads the device
 * configurations from the scenario text. Each round of the thread waits briefly, feeds host bytes
 * to the model, lets the model top up the output, and writes what the terminal accepts; the rest
 * waits for the next round. The mutex keeps the thread's use of the model apart from version
 * queries by other threads.
 */
#include "sim/plover/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/json.hpp>

namespace quarvel::sim {
namespace {

namespace bj = boost::json;

// Compared with the whole output buffer, written bytes included, so a buffer that has reached this
// size gets no more stream until it is fully written and cleared.
constexpr size_t kStreamAhead = 1 << 15;

}  // namespace

PtyDevice::PtyDevice(PloverConfig config) : model_(std::move(config)) {
  far_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // On failure the path stays empty and no thread starts; callers tell by the empty path.
  if (far_ < 0 || grantpt(far_) != 0 || unlockpt(far_) != 0) {
    error_ = std::string("posix_openpt: ") + std::strerror(errno);
    return;
  }
  path_ = ptsname(far_);
  // Held so the far end never sees the near end closed between two opens.
  near_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Started last, because run() uses both descriptors at once.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

PtyDevice::~PtyDevice() {
  // Assigning an empty jthread requests a stop and joins, so the descriptors are closed only after
  // the thread has finished with them.
  thread_ = {};
  if (near_ >= 0) ::close(near_);
  if (far_ >= 0) ::close(far_);
}

std::string PtyDevice::usb_serial() const {
  // Needs no lock: the model does not change its configuration after construction.
  const auto& c = model_.config();
  return c.usb_serial.empty() ? c.serial + "A" : c.usb_serial;
}

uint8_t PtyDevice::firmware_version() {
  std::lock_guard g(lock_);
  return model_.firmware_version();
}

void PtyDevice::run(std::stop_token stop) {
  std::vector<uint8_t> in(4096), out;
  size_t written = 0;
  while (!stop.stop_requested()) {
    // POLLOUT is asked for only with output waiting; otherwise a writable terminal would end every
    // wait at once. The 2 ms limit keeps the stream and the stop request served when the host is
    // quiet.
    pollfd p{far_, static_cast<short>(POLLIN | (written < out.size() ? POLLOUT : 0)), 0};
    ::poll(&p, 1, 2);
    const auto now = PloverModel::Clock::now();
    std::lock_guard g(lock_);
    if (p.revents & POLLIN) {
      const ssize_t n = ::read(far_, in.data(), in.size());
      if (n > 0) model_.receive(in.data(), static_cast<size_t>(n), out, now);
    }
    if (written == out.size()) {
      out.clear();
      written = 0;
    }
    model_.stream(out, kStreamAhead, now);
    while (written < out.size()) {
      const ssize_t n = ::write(far_, out.data() + written, out.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // Waits for the queue to drain, so the host can still get the bytes before the cut. The
    // descriptors become -1 so that the destructor does not close them again.
    if (model_.vanished() && written == out.size()) {
      // Unplugged: the port goes away under the driver.
      gone_.store(true);
      ::close(near_);
      ::close(far_);
      near_ = far_ = -1;
      return;
    }
  }
}

// A scenario without the section gives an empty list and no error. Keys that are missing keep the
// defaults of PloverConfig.
std::vector<PloverConfig> plover_configs(const std::string& json_text, std::string& error) {
  std::vector<PloverConfig> out;
  try {
    const bj::object root = bj::parse(json_text).as_object();
    auto sec = root.find("plover");
    if (sec == root.end()) return out;
    for (const auto& dv : sec->value().as_object().at("devices").as_array()) {
      const bj::object& d = dv.as_object();
      PloverConfig c;
      auto num = [&](const char* key, int64_t fallback) {
        auto it = d.find(key);
        return it == d.end() || it->value().is_null() ? fallback : it->value().to_number<int64_t>();
      };
      auto flag = [&](const char* key, bool fallback) {
        auto it = d.find(key);
        return it == d.end() ? fallback : it->value().as_bool();
      };
      if (auto it = d.find("serial"); it != d.end()) c.serial = std::string(it->value().as_string());
      if (auto it = d.find("usb_serial"); it != d.end()) c.usb_serial = std::string(it->value().as_string());
      c.firmware_version = static_cast<uint8_t>(num("firmware_version", c.firmware_version));
      if (d.contains("version_after_update")) c.version_after_update = static_cast<uint8_t>(num("version_after_update", 0));
      c.pll_locks = flag("pll_locks", c.pll_locks);
      c.silent = flag("silent", c.silent);
      c.silent_until_restart = flag("silent_until_restart", c.silent_until_restart);
      c.trigger_from = static_cast<uint64_t>(num("trigger_from", static_cast<int64_t>(c.trigger_from)));
      c.pre_buffer = static_cast<uint64_t>(num("pre_buffer", static_cast<int64_t>(c.pre_buffer)));
      c.triggers = flag("triggers", c.triggers);
      c.corrupt_after = num("corrupt_after", c.corrupt_after);
      c.vanish_after = num("vanish_after", c.vanish_after);
      c.reboot_ms = static_cast<uint32_t>(num("reboot_ms", c.reboot_ms));
      if (auto it = d.find("flash"); it != d.end()) {
        const bj::object& f = it->value().as_object();
        if (f.contains("absent")) c.flash.absent = f.at("absent").as_bool();
        if (f.contains("stuck_busy")) c.flash.stuck_busy = f.at("stuck_busy").as_bool();
        if (f.contains("stuck_byte")) c.flash.stuck_byte = f.at("stuck_byte").to_number<int64_t>();
      }
      out.push_back(std::move(c));
    }
  } catch (const std::exception& e) {
    // One bad device discards the whole list, including devices already parsed.
    error = e.what();
    out.clear();
  }
  return out;
}

}  // namespace quarvel::sim
