// The Osprey's acquisition configuration: one record per data core with its
// banks, state clock, trigger engines and pattern-output settings, then the
// capture's rate and counts. Encoded as the blob of request 1 and, for the
// output side alone, the payload of request 13.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hw/osprey/models.h"

namespace quarvel::hw::osprey {

struct OspreyBank {
  std::optional<std::array<uint16_t, 9>> values;  // per-channel values, never set by this server
  uint16_t threshold_mv = 1650;
  uint16_t level_mv = 3300;
  std::array<uint8_t, 9> pulls{};
  std::array<uint8_t, 9> drives{};  // 0 input, 1 push-pull, 2 open drain
  bool operator==(const OspreyBank&) const = default;
};

struct FastBlock {
  uint32_t mask = 0xFFFFFFFF;
  uint32_t level = 0;
  uint8_t ext = 0;
  uint8_t ext_edge = 1;
  uint8_t skip_change = 0;
  uint8_t skip_level = 0;
  bool operator==(const FastBlock&) const = default;
};

struct OspreyGroupConfig {
  std::array<std::vector<uint64_t>, 2> engine_steps;
  std::array<uint32_t, 2> engine_clock{250'000'000, 250'000'000};
  std::array<FastBlock, 2> fast_blocks;
  std::array<uint8_t, 2> fast{};
  uint8_t spare = 0;
  uint8_t order = 0;
  uint64_t output_clock_a = 0, output_clock_b = 0;
  uint32_t idle_levels = 0;
  uint8_t output_spare = 0;
  uint8_t output_clock_a_on = 0, output_clock_b_on = 0;
  uint8_t generate_on_trigger = 1;
  uint8_t load_mode = 1;
  OspreyBank bank_a, bank_b;
  uint8_t clock_bank = 0;  // 0: position 8, 1: position 17
  uint8_t master = 0;
  uint8_t record_spare = 0;
  uint8_t clock_edge = 0;
  bool operator==(const OspreyGroupConfig&) const = default;
};

struct OspreyAcquisitionConfig {
  std::vector<OspreyGroupConfig> groups;  // index = core
  uint64_t samples = 20'000'000;
  uint64_t post_trigger = 18'000'000;
  uint32_t sample_rate = 250'000'000;
  uint8_t ext_impedance = 0;
  uint8_t ext_edge = 1;
  uint8_t ext_off = 1;
  uint16_t constant_1000 = 1000;
  uint8_t constant_3 = 3;
  std::array<uint8_t, 3> constant_zeros{};
  bool operator==(const OspreyAcquisitionConfig&) const = default;
};

OspreyAcquisitionConfig default_config(OspreyModel model);

void encode_bank(std::vector<uint8_t>& out, const OspreyBank& bank);
void encode_engines(std::vector<uint8_t>& out, const OspreyGroupConfig& group);
void encode_output_block(std::vector<uint8_t>& out, const OspreyGroupConfig& group);
// The blob of request 1: 155, 275 or 395 bytes without per-channel values.
std::vector<uint8_t> encode_config(const OspreyAcquisitionConfig& config);
// The payload of request 13: per record its output block, bank A and bank B.
std::vector<uint8_t> encode_output_config(const OspreyAcquisitionConfig& config);

}  // namespace quarvel::hw::osprey
