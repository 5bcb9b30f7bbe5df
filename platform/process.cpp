/*
 * Reads facts about the process and the machine from Linux's /proc.
 */
#include "platform/process.h"

#include <fstream>
#include <string>
#include <system_error>

namespace quarvel::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<uint64_t> available_memory_bytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib) {
    // Takes the rest of the line, with or without a unit, so the next key starts a fresh one.
    std::getline(in, unit);
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

}  // namespace quarvel::platform
