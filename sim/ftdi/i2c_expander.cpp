/*
 * Decodes an I2C slave from successive line levels. Each call to lines() compares the new levels
 * with the last ones: SDA moving while SCL is high starts or stops a transfer, a rising clock
 * samples, and a falling clock changes the state and the slave's output. Callers must report every
 * level change in order, or edges are missed.
 */
#include "sim/ftdi/i2c_expander.h"

namespace quarvel::sim {

void I2cExpander::lines(bool sda, bool scl) {
  const bool was_sda = sda_, was_scl = scl_;
  sda_ = sda;
  scl_ = scl;
  if (was_scl && scl) {
    if (was_sda && !sda) {  // START, or a repeated one
      state_ = State::receiving;
      bits_ = bytes_ = 0;
      shift_ = 0;
      sda_out_ = true;
    } else if (!was_sda && sda) {  // STOP
      state_ = State::idle;
      sda_out_ = true;
    }
    return;
  }
  if (!was_scl && scl) {  // rising clock: the receiver samples
    if (state_ == State::receiving) {
      shift_ = static_cast<uint8_t>(shift_ << 1 | (sda ? 1 : 0));
      ++bits_;
    } else if (state_ == State::master_ack) {
      acked_ = !sda;
    }
    return;
  }
  if (was_scl && !scl) {  // falling clock: the sender moves on
    switch (state_) {
      case State::receiving:
        // The falling edge right after START arrives with no bits counted, so it must not end a
        // byte.
        if (bits_ == 8) byte_received(shift_);
        break;
      case State::ack:
        sda_out_ = true;
        if (reading_) {
          state_ = State::sending;
          shift_ = read_register();
          bits_ = 0;
          sda_out_ = shift_ & 0x80;
        } else {
          state_ = State::receiving;
          bits_ = 0;
          shift_ = 0;
        }
        break;
      case State::sending:
        if (++bits_ == 8) {
          sda_out_ = true;
          state_ = State::master_ack;
        } else {
          // The top bit went out when the byte was loaded, so after one clock bits_ is 1 and bit 6
          // follows.
          sda_out_ = (shift_ << bits_) & 0x80;
        }
        break;
      case State::master_ack:
        if (acked_) {
          state_ = State::sending;
          shift_ = read_register();
          bits_ = 0;
          sda_out_ = shift_ & 0x80;
        } else {
          state_ = State::idle;
        }
        break;
      case State::idle: break;
    }
  }
}

void I2cExpander::byte_received(uint8_t b) {
  if (bytes_++ == 0) {
    // Going idle leaves SDA released, so a foreign address gets no acknowledge.
    if ((b >> 1) != address_) {
      state_ = State::idle;
      return;
    }
    reading_ = b & 1;
  } else if (bytes_ == 2) {
    pointer_ = b & 3;
  } else {
    regs[pointer_] = b;
    if (on_write) on_write(pointer_, b);
  }
  state_ = State::ack;
  sda_out_ = false;
}

uint8_t I2cExpander::read_register() {
  // The pointer does not advance, so reading on returns the same register again.
  if (pointer_ == 0 && input) return input();
  return regs[pointer_];
}

}  // namespace quarvel::sim
