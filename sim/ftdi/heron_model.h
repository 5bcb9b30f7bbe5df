// The far end of a simulated Heron or Heron-X: the CBUS pins (reset,
// revision, the revision A I2C bus), the power expander, the FPGA's command
// bytes on the synchronous FIFO, its port pins (the revision B I2C bus) and
// the capture stream made from the test waveform.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/ftdi/i2c_expander.h"
#include "sim/waveform/stream_sources.h"

namespace quarvel::sim {

struct HeronConfig {
  bool revision_b = false;
  bool power_expander = true;        // revision A: answers at 0x38
  bool rail_comes_up = true;
  bool pll_locks = true;
  bool termination_expander = false;  // Heron-X: answers at 0x39
  std::optional<uint8_t> version = 0x23;  // none: never answers 0xFD
  uint64_t trigger_from = 1000;  // waveform sample where the trigger is armed
  uint64_t pre_buffer = 1000000;  // samples the device keeps before its trigger
  int64_t stall_after = -1;  // capture bytes of the first arming before the device goes quiet; negative: never
  // A file every arming appends "arm <n> terminations=0x.. pins=0x.." to: the
  // termination expander's output and configuration registers at that moment.
  std::string arm_log;
};

class HeronModel {
 public:
  explicit HeronModel(HeronConfig config);

  void set_bit_mode(uint8_t mask, uint8_t mode);
  // What FT_GetBitMode reads: the four CBUS pin levels.
  uint8_t cbus_pins() const;
  void fifo_write(const uint8_t* data, size_t n, std::deque<uint8_t>& rx);
  // Tops up the capture stream in the receive queue.
  void refill(std::deque<uint8_t>& rx);

  // What the tests look at.
  bool capturing() const { return source_.has_value(); }
  uint8_t termination_output() const { return terminations_.regs[1]; }
  uint8_t termination_config() const { return terminations_.regs[3]; }
  uint64_t arms() const { return arms_; }

 private:
  void command(uint8_t b, std::deque<uint8_t>& rx);
  void arm();
  void port_lines();
  void cbus_lines();
  bool sda_line_cbus() const;

  HeronConfig config_;
  uint8_t mode_ = 0, mask_ = 0;
  uint8_t port_a_ = 0xFF, port_b_ = 0;
  I2cExpander power_{0x38};
  I2cExpander terminations_{0x39};
  int rail_pulses_ = 0;
  // A command waiting for its argument bytes.
  std::vector<uint8_t> pending_;
  size_t pending_need_ = 0;
  std::vector<uint8_t> packet_;  // the configuration packet and step lists
  std::vector<uint64_t> steps_a_;
  std::optional<HeronWordSource> source_;
  uint64_t sent_ = 0;
  uint64_t arms_ = 0;
};

}  // namespace quarvel::sim
