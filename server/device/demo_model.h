// The simulated device of every supported model: a static table of models,
// their channels and palettes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/channel_desc.h"

namespace quarvel {

struct DemoModel {
  std::string_view id;
  std::string_view display_name;
  std::span<const uint8_t> kinds;  // channel kinds, repeated per group
  std::span<const std::string_view> palette;
  uint64_t max_sample_rate;
  uint64_t max_depth;
  uint32_t groups;
  bool letter_labels;

  static const DemoModel* from_id(std::string_view id);  // exact, case-sensitive
  static std::span<const DemoModel> all();

  uint32_t channel_count() const;
};

// The channel names of a channel kind.
std::span<const std::string_view> demo_kind_names(uint8_t kind);

std::vector<ChannelDesc> device_channel_descs(const DemoModel& model);

}  // namespace quarvel
