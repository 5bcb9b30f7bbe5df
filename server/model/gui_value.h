// One value of a script's configuration form as the client sends it; the
// workspace file stores form values with the same keys.
#pragma once

#include <optional>
#include <string>

#include <boost/describe/class.hpp>

namespace quarvel {

struct GuiValue {
  std::string id;
  std::string value;
  std::optional<std::string> engineering_value;

  bool operator==(const GuiValue&) const = default;
};
BOOST_DESCRIBE_STRUCT(GuiValue, (), (id, value, engineering_value))

}  // namespace quarvel
