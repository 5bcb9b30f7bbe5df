// The setting of one industrial input of a device, positional in its list.
#pragma once

#include <string>

namespace quarvel {

struct IndustrialDesc {
  bool enabled = false;
  std::string termination;
};

}  // namespace quarvel
