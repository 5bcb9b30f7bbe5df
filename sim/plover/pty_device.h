// A simulated Plover on the far end of a pseudo-terminal pair: a thread
// moves bytes between the pty and the model. The near end's path is the
// device's serial port; the runner keeps a handle on it so the far end stays
// usable while the driver closes and reopens the port.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/plover/plover_model.h"

namespace quarvel::sim {

class PtyDevice {
 public:
  explicit PtyDevice(PloverConfig config);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;

  // Empty when the pty could not be made.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  std::string usb_serial() const;
  // True once the vanish fault took the port away.
  bool gone() const { return gone_.load(); }
  uint8_t firmware_version();

 private:
  void run(std::stop_token stop);

  PloverModel model_;
  std::mutex lock_;
  int far_ = -1;
  int near_ = -1;
  std::string path_;
  std::string error_;
  std::atomic<bool> gone_{false};
  std::jthread thread_;
};

// The "plover" section of a scenario: one config per device.
std::vector<PloverConfig> plover_configs(const std::string& json_text, std::string& error);

}  // namespace quarvel::sim
