// The far end of a simulated Egret or Egret-X: the FPGA's registers as the
// control words set them, the trigger engine's step memory, the status
// word's capture fields, and the frame stream made from the test waveform.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/waveform/stream_sources.h"

namespace quarvel::sim {

struct EgretConfig {
  uint64_t trigger_from = 1000;  // waveform sample where the trigger is armed
  uint64_t pre_buffer = 1000000;  // samples the device keeps before its trigger
  uint8_t fill_hint = 0;          // the status word's read-size hint
  int64_t corrupt_after = -1;     // stream bytes of the first arming before frame markers go missing
  int64_t stall_after = -1;       // stream bytes of the first arming before the stream stops
  uint32_t reboot_absent_ms = 0;  // how long a reboot takes the device off the bus
  std::optional<uint8_t> version_after_update;  // the version once a programmed flash has been booted
};

class EgretModel {
 public:
  explicit EgretModel(EgretConfig config) : config_(config) {}

  // Returns true when the word reboots the FPGA.
  bool control_word(uint32_t word);
  size_t read(uint8_t* out, size_t n);
  bool triggered() const { return triggered_; }
  bool streaming() const { return source_.has_value(); }
  const EgretConfig& config() const { return config_; }
  uint32_t reg(uint8_t r) const { return regs_[r & 0xF]; }
  uint64_t arms() const { return arms_; }

 private:
  void arm();

  EgretConfig config_;
  std::array<uint32_t, 16> regs_{};
  std::array<std::array<uint8_t, 1024>, 2> steps_{};
  bool triggered_ = false;
  std::optional<EgretFrameSource> source_;
  uint64_t sent_ = 0;
  uint64_t arms_ = 0;
};

}  // namespace quarvel::sim
