// What a script run is told about the workspace it runs for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel {

struct ScriptContext {
  std::string device_name;
  std::vector<std::string> channel_names;
  std::vector<std::string> channel_colors;  // one per channel, "#rrggbb"
  uint32_t channel_count = 0;
  uint64_t sample_rate = 0;
  int64_t generator_samples = 0;
  // The form's values came from a workspace file, not from the user: the
  // paths of its file elements are no grant and read as empty.
  bool file_paths_held = false;
};

}  // namespace quarvel
