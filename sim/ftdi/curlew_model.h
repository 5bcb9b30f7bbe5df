// The far end of a simulated Curlew: the FPGA's two images and version
// answers, the configuration frame, the capture into a ring memory made from
// the test waveform (trigger word, end marker, memory read-out), the pattern
// upload and its replay, which a mixed capture sees on its output pins.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::sim {

struct CurlewConfig {
  std::optional<uint8_t> version = 0x12;  // the application image's byte; none: never answers
  bool bootloader = false;                // the bootloader image runs at first
  uint64_t trigger_from = 1000;  // waveform sample where an armed capture begins to look
  uint64_t ring_offset = 1000;   // memory word where the capture's first word lies
  bool wrap = false;             // the trigger word's address lies below the pre-trigger words
  std::optional<uint32_t> trigger_address;  // the address the trigger word tells instead of the true one
  std::optional<uint8_t> end_marker = 0xDD;  // none: never sent
  bool triggers = true;          // false: the trigger never fires
  int64_t stall_after = -1;      // memory bytes of the first read-out before the device goes quiet
  std::string replay_log;        // a file each replay appends "once|loop <hex samples>" to
};

class CurlewModel {
 public:
  explicit CurlewModel(CurlewConfig config) : config_(std::move(config)), bootloader_(config_.bootloader) {}

  void fifo_write(const uint8_t* data, size_t n, std::deque<uint8_t>& rx);

  // What the tests look at.
  bool bootloader() const { return bootloader_; }
  const std::vector<uint8_t>& pattern() const { return pattern_; }
  uint64_t arms() const { return arms_; }

 private:
  void command(std::deque<uint8_t>& rx);
  void control(uint8_t code, std::deque<uint8_t>& rx);
  void capture(bool mixed, std::deque<uint8_t>& rx);
  void replay(bool loop);
  uint32_t frame24(size_t at) const;

  CurlewConfig config_;
  bool bootloader_;
  std::vector<uint8_t> pending_;
  size_t need_ = 0;
  std::vector<uint8_t> frame_;  // the last configuration frame with its steps
  std::vector<uint8_t> pattern_;  // one sample per byte
  size_t pattern_bytes_left_ = 0;
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> memory_;  // the capture memory, word 0 first
  uint64_t arms_ = 0;
};

}  // namespace quarvel::sim
