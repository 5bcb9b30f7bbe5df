// One channel of a workspace as the page shows it; also stored in the
// workspace file. Members are named as their wire keys.
#pragma once

#include <string>

#include <boost/describe/class.hpp>

namespace quarvel {

struct ChannelDesc {
  std::string name;
  std::string color;
  std::string ch_label;

  bool operator==(const ChannelDesc&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChannelDesc, (), (name, color, ch_label))

}  // namespace quarvel
