/*
 * Simulates the device end of the FIFO, fed with the bytes the host writes. fifo_write() collects
 * bytes into commands, command() stores the configuration frame or starts a pattern upload, and
 * control() runs captures, replays and read-outs. A capture depends on the frame sent before it,
 * and a mixed one also on the uploaded pattern. Answers are appended to the caller's receive
 * queue.
 */
#include "sim/ftdi/curlew_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "sim/waveform/test_waveform.h"

namespace quarvel::sim {
namespace {

// Length of the frame without trigger steps, its opcode 0xF1 included.
constexpr size_t kFrame = 25;

}  // namespace

// Least significant byte first: 0x10 0x27 0x00 reads as 10000. The caller must have checked that
// at + 2 lies within the frame.
uint32_t CurlewModel::frame24(size_t at) const {
  return frame_[at] | uint32_t{frame_[at + 1]} << 8 | uint32_t{frame_[at + 2]} << 16;
}

// The collecting state lives in members, so a command or pattern may be split over several writes.
void CurlewModel::fifo_write(const uint8_t* data, size_t n, std::deque<uint8_t>& rx) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    // Pattern bytes are taken before opcodes are looked at, so a 0xF1 within the pattern stays
    // data.
    if (pattern_bytes_left_) {
      packed_.push_back(b);
      if (--pattern_bytes_left_ == 0) {
        pattern_.clear();
        // The second byte of a pair holds the earlier samples: 0x34 0x12 unpacks to 1, 2, 3, 4.
        for (size_t k = 0; k + 1 < packed_.size(); k += 2) {
          const uint8_t b0 = packed_[k], b1 = packed_[k + 1];
          for (uint8_t s : {uint8_t(b1 >> 4), uint8_t(b1 & 15), uint8_t(b0 >> 4), uint8_t(b0 & 15)})
            pattern_.push_back(s);
        }
      }
      continue;
    }
    if (need_) {
      pending_.push_back(b);
      if (--need_ == 0) command(rx);
      continue;
    }
    pending_.assign(1, b);
    switch (b) {
      case 0xFD: need_ = 4; break;
      case 0xF1: need_ = kFrame - 1; break;
      case 0xF0: need_ = 1; break;
      case 0x94: bootloader_ = true; break;
      case 0x93: bootloader_ = false; break;
      default: break;
    }
  }
}

void CurlewModel::command(std::deque<uint8_t>& rx) {
  const uint8_t op = pending_[0];
  if (op == 0xFD) {
    if (pending_ == std::vector<uint8_t>{0xFD, 0x00, 0x01, 0x02, 0xFE}) {
      if (bootloader_) rx.insert(rx.end(), {0x01, 0, 0, 0});
      else if (config_.version) rx.insert(rx.end(), {*config_.version, 0, 0, 0});
    }
  } else if (op == 0xF1) {
    const size_t steps = pending_.size() >= 17 ? pending_[16] : 0;
    // First pass of a frame with steps: wait for one more byte and four per step. Two steps make
    // 34 bytes in all, so the second pass no longer matches kFrame and stores the frame.
    if (pending_.size() == kFrame && steps) {
      need_ = 1 + 4 * steps;
      return;
    }
    frame_ = pending_;
  } else if (op == 0xF0) {
    if (pending_.size() == 2 && pending_[1] == 0x05) {
      need_ = 1;
      return;
    }
    if (pending_.size() == 3) {
      // 0xF0 0x05 0xF3: the packed pattern follows, one word per memory word
      // the frame gives the generator.
      if (pending_[2] == 0xF3 && frame_.size() >= kFrame) {
        const uint32_t m = frame_[9] | uint32_t{frame_[10]} << 8 | uint32_t(frame_[11] & 0x0F) << 16;
        const uint32_t c = frame24(6);
        packed_.clear();
        // Two bytes per word: with m = 1000 and c = 600, 800 bytes follow. The comparison keeps
        // the unsigned difference from wrapping.
        pattern_bytes_left_ = 2 * size_t{m > c ? m - c : 0};
      }
    } else {
      control(pending_[1], rx);
    }
  }
  pending_.clear();
}

void CurlewModel::control(uint8_t code, std::deque<uint8_t>& rx) {
  switch (code) {
    case 0x00: break;
    case 0x01: capture(true, rx); break;
    case 0x03: capture(false, rx); break;
    case 0x02: replay(true); break;
    case 0x07: replay(false); break;
    case 0x06: {
      size_t n = memory_.size();
      // The cut applies only while a single capture has been armed; after a second one the
      // read-out is complete.
      if (config_.stall_after >= 0 && arms_ == 1) n = std::min<size_t>(n, static_cast<size_t>(config_.stall_after));
      rx.insert(rx.end(), memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(n));
      break;
    }
    default: break;
  }
}

void CurlewModel::capture(bool mixed, std::deque<uint8_t>& rx) {
  if (frame_.size() < kFrame) return;
  ++arms_;
  const uint64_t words = frame24(6);
  const uint64_t samples = 4 * words;
  const uint32_t post_words = frame_[12] | uint32_t{frame_[13]} << 8 | uint32_t(frame_[14] & 0x0F) << 16;
  // With 1000 words and post_words 401, 4000 - 1600 leaves 2400 samples before the trigger.
  const uint64_t pre = samples >= 4 * uint64_t{post_words - 1} ? samples - 4 * uint64_t{post_words - 1} : 0;
  // A zero bit in the upper nibble marks an output: 0xE gives outputs = 1.
  const uint8_t outputs = static_cast<uint8_t>(~(frame_[14] >> 4) & 0x0F);
  std::vector<uint64_t> steps;
  // Starts one past the frame's end, skipping the extra byte ahead of the steps.
  for (size_t k = kFrame + 1; k + 4 <= frame_.size(); k += 4)
    steps.push_back(frame_[k] | uint64_t{frame_[k + 1]} << 8 | uint64_t{frame_[k + 2]} << 16 |
                    uint64_t{frame_[k + 3]} << 24);
  // The window's first sample: the trigger lands one sample after the
  // pre-trigger part, where the word's refinement bits put it.
  uint64_t first = config_.trigger_from;
  if (!steps.empty() && !mixed) {
    // Searching this late keeps first from falling below trigger_from.
    const uint64_t from = config_.trigger_from + pre + 1;
    const uint64_t t = find_trigger(decode_step_words(steps, 0, 6, 4), from, from + 100000000);
    first = t - pre - 1;
  }
  auto level = [&](uint64_t k) -> uint8_t {
    uint8_t v = static_cast<uint8_t>(TestWaveform::levels(first + k) & 0x0F);
    if (mixed && !pattern_.empty()) {
      // Past its end the pattern holds its last sample.
      const uint8_t p = pattern_[std::min<uint64_t>(k, pattern_.size() - 1)];
      v = static_cast<uint8_t>((v & ~outputs) | (p & outputs));
    }
    return v;
  };
  memory_.assign(2 * words, 0);
  if (words == 0) return;
  const uint64_t pre_words = pre / 4 + 1;
  // The clamp keeps the start inside the memory.
  const uint64_t ring = config_.wrap ? 0 : std::min<uint64_t>(config_.ring_offset, words - 1);
  for (uint64_t k = 0; k < words; ++k) {
    const uint64_t at = 2 * ((ring + k) % words);
    memory_[at] = static_cast<uint8_t>(level(4 * k) << 4 | level(4 * k + 1));
    memory_[at + 1] = static_cast<uint8_t>(level(4 * k + 2) << 4 | level(4 * k + 3));
  }
  // The memory is filled, but the host hears nothing.
  if (!config_.triggers) return;
  const uint64_t address = config_.trigger_address ? *config_.trigger_address
                           : config_.wrap ? pre_words - 2 : ring + pre_words - 1;
  // Address 700 (0x2BC) gives 0x2BC8, sent as C8 2B 00.
  const uint32_t w = static_cast<uint32_t>((address & 0xFFFFF) << 4 | 0x8);
  rx.insert(rx.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16)});
  if (config_.end_marker) rx.push_back(*config_.end_marker);
}

void CurlewModel::replay(bool loop) {
  if (config_.replay_log.empty()) return;
  std::ofstream out(config_.replay_log, std::ios::app);
  out << (loop ? "loop " : "once ");
  char hex[3];
  for (uint8_t s : pattern_) {
    std::snprintf(hex, sizeof hex, "%x", s & 0x0F);
    out << hex;
  }
  out << '\n';
}

}  // namespace quarvel::sim
