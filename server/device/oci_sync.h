// The sync steps a capture records while it plays an output program (one
// per sync instruction reached), read by decoder scripts. Written by the
// capture thread, read by decoder workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace quarvel {

class OciSync {
 public:
  struct Step {
    uint64_t offset;
    uint8_t bit;
    bool operator==(const Step&) const = default;
  };
  void push(uint64_t offset, uint8_t bit);
  size_t count() const;
  std::optional<Step> step(size_t i) const;

 private:
  mutable std::mutex lock_;
  std::vector<Step> steps_;
};

}  // namespace quarvel
