// An 8-bit I2C I/O expander as the Heron carries them (the power expander
// and the Heron-X termination expander): registers 0 input, 1 output,
// 3 configuration, reached bit by bit from the two line levels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace quarvel::sim {

class I2cExpander {
 public:
  explicit I2cExpander(uint8_t address) : address_(address) {}

  // The master's view of the lines after a change; returns whether the
  // expander pulls SDA low.
  void lines(bool sda, bool scl);
  bool pulls_sda() const { return !sda_out_; }

  std::array<uint8_t, 4> regs{0xFF, 0xFF, 0xFF, 0xFF};
  // Called after the master wrote a register.
  std::function<void(uint8_t reg, uint8_t value)> on_write;
  // What a read of the input register answers.
  std::function<uint8_t()> input;

 private:
  enum class State : uint8_t { idle, receiving, ack, sending, master_ack };
  void byte_received(uint8_t b);
  uint8_t read_register();

  uint8_t address_;
  State state_ = State::idle;
  bool sda_ = true, scl_ = true;
  bool sda_out_ = true;
  bool reading_ = false;
  bool acked_ = false;
  int bits_ = 0;
  int bytes_ = 0;  // bytes of this transfer, the address included
  uint8_t shift_ = 0;
  uint8_t pointer_ = 0;
};

}  // namespace quarvel::sim
