// The controller's status frame (the payload of every code-7 frame it
// sends): firmware version, board state and one record per data core with
// its two probe slots. Records and slots carry their own version bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "hw/osprey/errors.h"

namespace quarvel::hw::osprey {

// One probe connector of a group.
struct ProbeSlot {
  bool present = false;
  bool aux1 = false, aux2 = false, aux3 = false, aux4 = false;
  uint8_t temperature = 0;
  uint8_t model_code = 0;  // 0 for a slot of version 1
  bool operator==(const ProbeSlot&) const = default;
};

struct CoreStatus {
  bool aux1 = false, aux2 = false;
  bool ready = false;   // the group's output side is ready
  bool paused = false;  // its pattern output is paused
  bool overrun = false, underrun = false;
  bool trigged = false;
  ProbeSlot probe_a, probe_b;
  bool aux3 = false, aux4 = false;
  uint8_t core_version = 0;    // high nibble major, low minor; 0 until the core has started
  uint8_t data_available = 0;  // blocks of 32,000,000 bytes
  uint8_t aux5 = 0;
  bool operator==(const CoreStatus&) const = default;
};

struct OspreyStatus {
  std::vector<CoreStatus> cores;  // group 0 first
  uint8_t major = 0, minor = 0;
  uint16_t build = 0;
  uint8_t temperature = 0;
  bool clock_locked = false;
  bool aux_flag = false;
  bool operator==(const OspreyStatus&) const = default;
};

Result<OspreyStatus, StatusFrameError> parse_status_frame(std::span<const uint8_t> payload);

// Every group reports a non-zero core version (and there is at least one).
bool cores_started(const OspreyStatus& status);

// The hot-plug listing's probe codes, two per group from the last group to
// the first, slot A first: 0xFF without a probe, else 0 for model codes 0
// and 1, 1 for 2, 2 for 3, 3 for anything larger.
std::vector<uint8_t> core_link_codes(const std::vector<CoreStatus>& cores);

}  // namespace quarvel::hw::osprey
