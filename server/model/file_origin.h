// What a workspace file remembers of the device its data came from; a
// workspace opened from the file stands in for its device with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "model/channel_desc.h"

namespace quarvel {

struct FileOrigin {
  std::string device_key;
  std::string device_name;
  std::optional<std::string> serial;  // none for a demo model
  std::vector<ChannelDesc> channels;  // one per channel of the workspace

  bool operator==(const FileOrigin&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileOrigin, (), (device_key, device_name, serial, channels))

}  // namespace quarvel
