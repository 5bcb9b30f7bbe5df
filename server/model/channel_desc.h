// One channel of a workspace as the page shows it; also stored in the
// workspace file. Members are named as their wire keys.
#pragma once

#include <string>

namespace quarvel {

struct ChannelDesc {
  std::string name;
  std::string color;
  std::string ch_label;
};

}  // namespace quarvel
