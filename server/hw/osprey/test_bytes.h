#pragma once
// Byte strings for the Osprey's frame and status tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quarvel::hw::osprey {

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace quarvel::hw::osprey
