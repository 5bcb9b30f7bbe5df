/*
 * Simulates the device behind two channels: pin levels set through the bit mode, and a byte stream
 * of commands on the FIFO. Pin changes are passed on to the I2C expanders, over CBUS on revision A
 * and over port A on revision B. Commands store a configuration packet and then a step list, from
 * which arming plans the capture. After that, refill() adds data to the receive queue while the
 * mode is 0x40.
 */
#include "sim/ftdi/heron_model.h"

#include <algorithm>
#include <cstdio>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

HeronModel::HeronModel(HeronConfig config) : config_(config) {
  // The lock bit is inverted: 0x10 means not locked. The input reads 0x10 before the first rail
  // pulse and 0x04 once the rail is up and the PLL has locked.
  power_.input = [this] {
    const bool rail = config_.rail_comes_up && rail_pulses_ > 0;
    const bool locked = rail && config_.pll_locks;
    return static_cast<uint8_t>((rail ? 0x04 : 0) | (locked ? 0 : 0x10));
  };
  power_.on_write = [this](uint8_t reg, uint8_t value) {
    if (reg == 1 && (value & 1)) ++rail_pulses_;
  };
}

bool HeronModel::sda_line_cbus() const {
  const bool driven = mode_ == 0x20 && (mask_ & 0x40);
  // The high nibble of the mask selects outputs and the low nibble gives their levels. An undriven
  // line floats high, and an expander pulling low wins over a driven high.
  bool line = driven ? (mask_ & 0x04) : true;
  if (config_.power_expander && power_.pulls_sda()) line = false;
  if (config_.termination_expander && terminations_.pulls_sda()) line = false;
  return line;
}

void HeronModel::cbus_lines() {
  if (config_.revision_b) return;
  const bool scl = (mask_ & 0x80) ? (mask_ & 0x08) : true;
  const bool sda = (mask_ & 0x40) ? (mask_ & 0x04) : true;
  if (config_.power_expander) power_.lines(sda, scl);
  if (config_.termination_expander) terminations_.lines(sda, scl);
}

void HeronModel::port_lines() {
  if (!config_.revision_b) return;
  const bool sda = port_a_ & (1 << 3);
  const bool scl = port_a_ & 1;
  if (config_.termination_expander) terminations_.lines(sda, scl);
}

void HeronModel::set_bit_mode(uint8_t mask, uint8_t mode) {
  mode_ = mode;
  if (mode != 0x20) return;
  mask_ = mask;
  cbus_lines();
}

uint8_t HeronModel::cbus_pins() const {
  uint8_t pins = 0;
  const uint8_t outputs = mode_ == 0x20 ? mask_ >> 4 : 0;
  // CBUS3: the revision A clock line is pulled up; revision B ties it low.
  const bool cbus3 = (outputs & 8) ? (mask_ & 8) : !config_.revision_b;
  // CBUS2: SDA on revision A; on revision B low once the PLL has locked.
  bool cbus2;
  if (outputs & 4) cbus2 = mask_ & 4;
  else if (config_.revision_b) cbus2 = !config_.pll_locks;
  else cbus2 = sda_line_cbus();
  pins |= (cbus3 ? 8 : 0) | (cbus2 ? 4 : 0) | 3;
  return pins;
}

void HeronModel::fifo_write(const uint8_t* data, size_t n, std::deque<uint8_t>& rx) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    // The opcode and its arguments collect in pending_ across calls, so a command may be split
    // over several writes. Until the count reaches zero, bytes are arguments and are not run as
    // commands.
    if (pending_need_) {
      pending_.push_back(b);
      if (--pending_need_) continue;
      const uint8_t op = pending_[0];
      if (op == 0x20) {
        port_a_ = pending_[1];
        port_lines();
      } else if (op == 0x21) {
        port_b_ = pending_[1];
      } else if (op == 0xF1) {
        packet_ = pending_;
        steps_a_.clear();
      } else if (op == 0xF4) {
        for (size_t k = 1; k + 8 <= pending_.size(); k += 8) {
          uint64_t w = 0;
          for (int j = 0; j < 8; ++j) w |= static_cast<uint64_t>(pending_[k + j]) << (8 * j);
          steps_a_.push_back(w);
        }
      }
      pending_.clear();
      continue;
    }
    command(b, rx);
  }
}

void HeronModel::command(uint8_t b, std::deque<uint8_t>& rx) {
  auto expect = [&](size_t more) {
    pending_.assign(1, b);
    pending_need_ = more;
  };
  switch (b) {
    case 0x20:
    case 0x21: expect(1); break;
    case 0x95: expect(4); break;
    case 0xF1: expect(15); break;
    case 0xF4:
      // The length comes from byte 6 of the stored packet, so 0xF1 must come first: a count of 2
      // means 16 more bytes. With a count of 0, the next byte is a new command.
      if (packet_.size() == 16 && packet_[6]) expect(8 * size_t{packet_[6]});
      break;
    case 0xF5:
      // This list is taken in but not stored; expecting its bytes keeps them from being run as
      // commands.
      if (packet_.size() == 16 && packet_[7]) expect(8 * size_t{packet_[7]});
      break;
    case 0xFD:
      if (config_.version) rx.push_back(*config_.version);
      break;
    case 0x22: {
      // The pin reads low when either side pulls it low, which is how an expander's acknowledge
      // becomes visible.
      const bool sda = (port_a_ & (1 << 3)) && !(config_.termination_expander && terminations_.pulls_sda());
      rx.push_back(static_cast<uint8_t>((port_a_ & ~(1 << 3)) | (sda ? 1 << 3 : 0)));
      break;
    }
    case 0xE4:
    case 0xF3: source_.reset(); break;
    case 0xE3: arm(); break;
    default: break;
  }
}

void HeronModel::arm() {
  ++arms_;
  sent_ = 0;
  if (!config_.arm_log.empty())
    if (FILE* f = std::fopen(config_.arm_log.c_str(), "a")) {
      std::fprintf(f, "arm %llu terminations=0x%02x pins=0x%02x\n", static_cast<unsigned long long>(arms_),
                   termination_output(), termination_config());
      std::fclose(f);
    }
  const StreamPlan plan = heron_stream_plan(steps_a_, config_.trigger_from, config_.pre_buffer);
  if (plan.fires) source_.emplace(plan.first, plan.trigger);
}

void HeronModel::refill(std::deque<uint8_t>& rx) {
  if (!source_ || mode_ != 0x40) return;
  constexpr size_t kLow = 1 << 16, kChunk = 1 << 18;
  // Topping up only below 65536 queued bytes bounds the queue while the source goes on.
  if (rx.size() >= kLow) return;
  size_t chunk = kChunk;
  // The fault acts on the first arming only: the next capture works.
  if (config_.stall_after >= 0 && arms_ == 1) {
    const uint64_t left = sent_ < static_cast<uint64_t>(config_.stall_after) ? config_.stall_after - sent_ : 0;
    chunk = std::min<uint64_t>(chunk, left);
    if (chunk == 0) return;
  }
  std::vector<uint8_t> words;
  source_->append(words, chunk);
  // An odd limit is rounded up to keep two-byte words whole: with stall_after 1001, at most 1002
  // bytes are sent.
  if (config_.stall_after >= 0 && arms_ == 1) words.resize(std::min<size_t>(words.size(), chunk + (chunk & 1)));
  sent_ += words.size();
  rx.insert(rx.end(), words.begin(), words.end());
}

}  // namespace quarvel::sim
