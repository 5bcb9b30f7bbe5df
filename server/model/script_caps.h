// What a script can do; sent by create_script and written in the script
// library messages.
#pragma once

namespace quarvel {

struct ScriptCaps {
  bool decode = false;
  bool trigger = false;
  bool builder = false;
  bool builder_object = false;
  bool demo = false;
  bool pattern = false;
};

}  // namespace quarvel
