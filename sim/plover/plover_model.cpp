/*
 * Turns the host's bytes into device state and answers, and produces the capture stream from that
 * state. Bytes gather into five-byte words that run one at a time; arming settles where the
 * capture starts, command 13 then opens a source there, and stream() tops up the caller's buffer
 * from it. Nothing here locks or reads a clock: the caller serializes the calls and passes in the
 * time.
 */
#include "sim/plover/plover_model.h"

#include <algorithm>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {

PloverModel::PloverModel(PloverConfig config)
    : config_(std::move(config)), flash_(config_.flash), version_(config_.firmware_version) {}

// A restart ends lazily, on the first call at or after the deadline. Until then receive() drops
// bytes and stream() adds nothing.
bool PloverModel::rebooting(Clock::time_point now) {
  if (!back_at_) return false;
  if (now < *back_at_) return true;
  back_at_.reset();
  restarted_ = true;
  if (programmed_ && config_.version_after_update) version_ = *config_.version_after_update;
  return false;
}

void PloverModel::receive(const uint8_t* data, size_t n, std::vector<uint8_t>& out, Clock::time_point now) {
  for (size_t i = 0; i < n; ++i) {
    if (rebooting(now)) continue;
    word_.push_back(data[i]);
    if (word_.size() < 5) continue;
    if (word_[4] != 0x1A) {
      // Out of step: look for the word end one byte later.
      word_.erase(word_.begin());
      continue;
    }
    // Low byte first: 03 00 00 09 1A gives code 9 with argument 3, which arms.
    const uint32_t w = word_[0] | uint32_t{word_[1]} << 8 | uint32_t{word_[2]} << 16 | uint32_t{word_[3]} << 24;
    word_.clear();
    command(static_cast<uint8_t>(w >> 24), w & 0xFFFFFF, out, now);
  }
}

void PloverModel::command(uint8_t code, uint32_t arg, std::vector<uint8_t>& out, Clock::time_point now) {
  switch (code) {
    case 2: {
      if (config_.silent || (config_.silent_until_restart && !restarted_)) return;
      const bool locked = config_.pll_locks;
      out.push_back(static_cast<uint8_t>(0x01 | (locked ? 0x10 : 0) | (triggered_ ? 0x20 : 0)));
      out.push_back(0x00);
      out.push_back(static_cast<uint8_t>((version_ & 0x0F) << 2));
      break;
    }
    case 6: {
      // Argument 0xD5811 has select 1, byte 0xAB, index 2 and j 1, so 0xAB lands in bits 8 to 15
      // of the third step word.
      const uint32_t select = (arg >> 19) & 3;
      const uint32_t byte = (arg >> 11) & 0xFF, index = (arg >> 3) & 0xFF, j = arg & 7;
      if (select == 3) {
        steps_a_.clear();
      } else if (select == 1) {
        if (steps_a_.size() <= index) steps_a_.resize(index + 1, 0);
        steps_a_[index] &= ~(uint64_t{0xFF} << (8 * j));
        steps_a_[index] |= uint64_t{byte} << (8 * j);
      }
      break;
    }
    case 9:
      if (arg == 3) arm();
      else if (arg == 0) triggered_ = false;
      break;
    case 10:
      if (arg == 2) flash_.select();
      else if (arg == 3) flash_.deselect();
      break;
    case 11: {
      const uint8_t in = flash_.exchange(static_cast<uint8_t>(arg & 0xFF));
      programmed_ = true;
      if (arg & 0x100) out.insert(out.end(), {0x00, in, 0x00});
      break;
    }
    case 12:
      back_at_ = now + std::chrono::milliseconds(config_.reboot_ms);
      source_.reset();
      triggered_ = false;
      break;
    case 13:
      // Without a trigger the request is ignored, so the host has to ask again after one.
      if (arg == 1 && triggered_) {
        source_.emplace(first_, trigger_);
        sent_ = 0;
      } else if (arg == 0) {
        source_.reset();
      }
      break;
    default: break;
  }
}

void PloverModel::arm() {
  ++arms_;
  // With no steps loaded the trigger fires at once and there is no pre-trigger part.
  if (steps_a_.empty()) {
    trigger_ = first_ = config_.trigger_from;
    triggered_ = true;
    return;
  }
  if (!config_.triggers) return;
  const uint64_t t = find_trigger(decode_step_words(steps_a_, 32, 41, 4), config_.trigger_from,
                                  config_.trigger_from + 100000000);
  trigger_ = t;
  // With a pre-buffer of 1000000, a trigger at 1500000 starts the stream at 500000, and one at
  // 5000 starts it at 1.
  first_ = t > config_.pre_buffer ? t - config_.pre_buffer : 1;
  triggered_ = true;
}

void PloverModel::stream(std::vector<uint8_t>& out, size_t want, Clock::time_point now) {
  if (!source_ || rebooting(now) || out.size() >= want) return;
  const size_t before = out.size();
  source_->append(out, want - out.size());
  if (arms_ == 1 && config_.corrupt_after >= 0)
    for (size_t at = before; at + 8 <= out.size(); at += 8)
      if (sent_ + (at - before) >= static_cast<uint64_t>(config_.corrupt_after)) out[at + 7] &= 0x7F;
  // Cuts the output at exactly vanish_after bytes: with 32000 sent and a limit of 35000, 3000
  // bytes of this chunk stay.
  if (arms_ == 1 && config_.vanish_after >= 0 && sent_ + (out.size() - before) >= uint64_t(config_.vanish_after)) {
    out.resize(before + static_cast<size_t>(std::max<int64_t>(config_.vanish_after - static_cast<int64_t>(sent_), 0)));
    vanished_ = true;
    source_.reset();
  }
  sent_ += out.size() - before;
}

}  // namespace quarvel::sim
