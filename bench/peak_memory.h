// Resident memory of the benchmark process, for figures of the peak memory
// a piece of work needs beyond what it keeps.
#pragma once

#include <fstream>
#include <string>

namespace quarvel::bench {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB.
inline long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// Resets the peak resident size, so VmHWM afterwards is the peak of what follows.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace quarvel::bench
