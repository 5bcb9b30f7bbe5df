// The setting of one industrial input of a device, positional in its list.
#pragma once

#include <string>

#include <boost/describe/class.hpp>

namespace quarvel {

struct IndustrialDesc {
  bool enabled = false;
  std::string termination;

  bool operator==(const IndustrialDesc&) const = default;
};
BOOST_DESCRIBE_STRUCT(IndustrialDesc, (), (enabled, termination))

}  // namespace quarvel
