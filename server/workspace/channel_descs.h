// Default channel descriptions and names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/channel_desc.h"

namespace quarvel {

// "CH{n+1}" names and labels with the nine-colour palette, for [from, to).
std::vector<ChannelDesc> default_channel_descs(uint32_t from, uint32_t to);

std::vector<std::string> channel_names(const std::vector<ChannelDesc>& descs);

}  // namespace quarvel
