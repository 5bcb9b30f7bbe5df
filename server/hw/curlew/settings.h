// The Curlew-1 to Curlew-4 capture and pattern-output settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/driver/common_settings.h"
#include "hw/trigger/trigger_setup.h"
#include "trs/trs_store.h"

namespace quarvel::hw::curlew {

inline constexpr uint32_t kChannels = 4;

enum class Model : uint8_t { curlew_1 = 0, curlew_2 = 1, curlew_3 = 2, curlew_4 = 3 };

// The device's codes.
enum class Direction : uint8_t { input = 0, output = 1, open_drain = 2 };
enum class Pull : uint8_t { none = 0, up = 1, down = 2 };
enum class Operation : uint8_t { capture = 0, generation = 1, mixed = 2 };

struct Settings {
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
  float pre_trigger = 0.1f;
  bool normal_mode = false;
  uint16_t threshold_mv = 3300;
  std::array<Direction, 4> directions{};
  std::array<Pull, 4> pulls{};
  std::array<bool, 2> differential{};
  Operation operation = Operation::capture;
  uint64_t pattern_length = 0;
  bool loop = false;
  TriggerSetup trigger;
};

Direction direction(const std::string& text);
Pull pull(const std::string& text);
Operation operation(const std::optional<std::string>& text);

// The rate table from the model's top rate down: the first at most the request.
uint64_t rate(uint64_t requested, Model model);
uint64_t depth(Model model);

struct Lengths {
  uint64_t samples = 0;
  uint64_t pattern = 0;
  bool operator==(const Lengths&) const = default;
};
Lengths lengths(uint64_t shared_samples, Operation operation, uint64_t generator_samples, Model model);

// The pattern buffer: one byte per sample, bit c the level of generator channel c.
std::vector<uint8_t> pattern_buffer(const std::vector<TrsStoreRef>& channels, uint64_t length);
// The largest end sample of the stores' current snapshots, `start` at least.
int64_t stores_max_end(const std::vector<TrsStoreRef>& stores, int64_t start);

// By serial prefix, before the device is opened.
ModelLimits limits(std::string_view serial);

}  // namespace quarvel::hw::curlew
