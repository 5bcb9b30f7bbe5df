// What a script can do; sent by create_script and written in the script
// library messages.
#pragma once

#include <boost/describe/class.hpp>

namespace quarvel {

struct ScriptCaps {
  bool decode = false;
  bool trigger = false;
  bool builder = false;
  bool builder_object = false;
  bool demo = false;
  bool pattern = false;

  bool operator==(const ScriptCaps&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScriptCaps, (), (decode, trigger, builder, builder_object, demo, pattern))

}  // namespace quarvel
