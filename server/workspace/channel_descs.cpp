/*
 * Builds default channel descriptions for a half-open index range and extracts the names from a
 * list of descriptions.
 */
#include "workspace/channel_descs.h"

namespace quarvel {
namespace {
constexpr const char* kPalette[9] = {"#AA5500", "#EF0000", "#FF5500", "#E6E600", "#00D800",
                                     "#006AEA", "#D1009D", "#9E9E9E", "#DEDEDE"};
}

std::vector<ChannelDesc> default_channel_descs(uint32_t from, uint32_t to) {
  std::vector<ChannelDesc> out;
  for (uint32_t c = from; c < to; ++c) {
    std::string name = "CH" + std::to_string(c + 1);
    // The palette repeats every nine channels: index 9 is named CH10 and takes the first colour
    // again.
    out.push_back({name, kPalette[c % 9], name});
  }
  return out;
}

std::vector<std::string> channel_names(const std::vector<ChannelDesc>& descs) {
  std::vector<std::string> out;
  out.reserve(descs.size());
  for (const auto& d : descs) out.push_back(d.name);
  return out;
}

}  // namespace quarvel
