/*
 * Control words set registers and load step memory, and arming turns those steps into a plan that
 * settles whether and where the trigger fires. From then on read() hands out 16-byte frames until
 * a stop or reboot word clears the source. The steps and the count in register 5 must therefore be
 * written before the arm word.
 */
#include "sim/ftdi/egret_model.h"

#include <algorithm>
#include <vector>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

bool EgretModel::control_word(uint32_t word) {
  const uint8_t reg = static_cast<uint8_t>(word >> 24);
  const uint32_t value = word & 0xFFFFFF;
  regs_[reg & 0xF] = value;
  if (reg == 6) {
    const uint32_t select = (value >> 19) & 3;
    // Bits 0 to 9 are the address and bits 11 to 18 the data; the cast drops the select bits
    // above. Value 0x080805 stores 1 at address 5 of the first table.
    if (select == 1 || select == 2) steps_[select - 1][value & 0x3FF] = static_cast<uint8_t>(value >> 11);
  } else if (reg == 9) {
    if (value == 3) arm();
    if (value == 0) {
      source_.reset();
      triggered_ = false;
    }
  } else if (reg == 0x0C) {
    source_.reset();
    triggered_ = false;
    return true;
  }
  return false;
}

void EgretModel::arm() {
  ++arms_;
  sent_ = 0;
  const uint32_t count = regs_[5] & 0xFF;
  std::vector<uint64_t> words;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t w = 0;
    for (uint32_t k = 0; k < 8; ++k) w |= static_cast<uint64_t>(steps_[0][8 * i + k]) << (8 * k);
    words.push_back(w);
  }
  const StreamPlan plan = egret_stream_plan(words, config_.trigger_from, config_.pre_buffer);
  if (!plan.fires) return;
  triggered_ = true;
  source_.emplace(plan.first, plan.trigger);
}

size_t EgretModel::read(uint8_t* out, size_t n) {
  if (!source_) return 0;
  n -= n % 16;
  // The fault acts on the first arming only: the next capture works.
  if (config_.stall_after >= 0 && arms_ == 1) {
    // What is left is rounded down to whole frames: with stall_after 1000, the stream stops after
    // 992 bytes.
    const uint64_t left = sent_ < static_cast<uint64_t>(config_.stall_after) ? config_.stall_after - sent_ : 0;
    n = std::min<uint64_t>(n, left - left % 16);
    if (n == 0) return 0;
  }
  std::vector<uint8_t> frames;
  frames.reserve(n);
  source_->append(frames, n);
  // The fault acts on the first arming only: the next capture works.
  if (config_.corrupt_after >= 0 && arms_ == 1)
    for (size_t i = 0; i < frames.size(); i += 16)
      if (sent_ + i >= static_cast<uint64_t>(config_.corrupt_after)) frames[i + 15] &= 0x7F;
  std::copy(frames.begin(), frames.begin() + static_cast<ptrdiff_t>(n), out);
  sent_ += n;
  return n;
}

}  // namespace quarvel::sim
