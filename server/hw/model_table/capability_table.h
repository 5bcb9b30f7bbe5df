// What each model offers the page: rates, depths, levels, groups, probes,
// industrial inputs, pre-trigger limit, trigger engines and timing. Built
// fresh from constants on every call; nothing is read from a device.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model_capabilities.h"

namespace quarvel::hw {

// The description for the exact model id; every id that is not a Curlew,
// Plover, Heron or Osprey model (the family ids `osprey` and `curlew`, and
// unknown ids included) gets the Egret description. `channels` shapes only
// the name lists.
ModelCapabilities model_capabilities(std::string_view model_id, uint32_t channels);

// v, 2v, 5v for each decade from `base` while below `limit`, then `limit`.
std::vector<int64_t> depth_series(int64_t base, int64_t limit);

// The industrial inputs of a static (bus, termination) table, numbered from 0.
std::vector<IndustrialInputInfo> capability_channels(std::span<const std::pair<std::string_view, bool>> table);

}  // namespace quarvel::hw
