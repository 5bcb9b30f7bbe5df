// The far end of a simulated Plover: five-byte command words in, the status
// answer, the trigger step memory, the capture set-up, the frame stream made
// from the test waveform, the configuration flash behind command 10 and 11,
// and a restart that takes the device away for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/ftdi/spi_flash_model.h"
#include "sim/waveform/stream_sources.h"

namespace quarvel::sim {

struct PloverConfig {
  std::string serial = "1003250001";
  std::string usb_serial;         // what the port lists; empty: the serial with the letter A
  uint8_t firmware_version = 3;
  std::optional<uint8_t> version_after_update;  // after a restart once the flash was programmed
  bool pll_locks = true;
  bool silent = false;             // never answers the status request
  bool silent_until_restart = false;  // answers only after a restart (command 12)
  uint64_t trigger_from = 1000;
  uint64_t pre_buffer = 1000000;
  bool triggers = true;            // false: the trigger never fires
  int64_t corrupt_after = -1;      // stream bytes of the first arming before the frame markers go missing
  int64_t vanish_after = -1;       // stream bytes of the first arming before the port vanishes
  uint32_t reboot_ms = 1500;       // a restart keeps the device silent this long
  SpiFlashConfig flash;
};

class PloverModel {
 public:
  using Clock = std::chrono::steady_clock;
  explicit PloverModel(PloverConfig config);

  // Bytes from the host; what the device answers is appended to `out`.
  void receive(const uint8_t* data, size_t n, std::vector<uint8_t>& out, Clock::time_point now);
  // Tops the stream up to about `want` bytes in `out`.
  void stream(std::vector<uint8_t>& out, size_t want, Clock::time_point now);
  // The port has to go: the vanish fault fired.
  bool vanished() const { return vanished_; }

  const PloverConfig& config() const { return config_; }
  uint8_t firmware_version() const { return version_; }
  const SpiFlashModel& flash() const { return flash_; }

 private:
  void command(uint8_t code, uint32_t argument, std::vector<uint8_t>& out, Clock::time_point now);
  void arm();
  bool rebooting(Clock::time_point now);

  PloverConfig config_;
  SpiFlashModel flash_;
  uint8_t version_;
  std::vector<uint8_t> word_;
  std::vector<uint64_t> steps_a_;
  bool triggered_ = false;
  uint64_t trigger_ = 0, first_ = 0;
  std::optional<PloverFrameSource> source_;
  uint64_t sent_ = 0;
  uint64_t arms_ = 0;
  bool programmed_ = false;
  bool restarted_ = false;
  bool vanished_ = false;
  std::optional<Clock::time_point> back_at_;
};

}  // namespace quarvel::sim
