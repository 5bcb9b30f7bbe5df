/*
 * Keeps an append-only list of steps behind one mutex, so it can grow while other threads read it.
 */
#include "device/oci_sync.h"

namespace quarvel {

void OciSync::push(uint64_t offset, uint8_t bit) {
  std::lock_guard g(lock_);
  steps_.push_back({offset, bit});
}

size_t OciSync::count() const {
  std::lock_guard g(lock_);
  return steps_.size();
}

std::optional<OciSync::Step> OciSync::step(size_t i) const {
  std::lock_guard g(lock_);
  if (i >= steps_.size()) return std::nullopt;
  // Copied out under the lock, so the caller holds no reference into the growing list.
  return steps_[i];
}

}  // namespace quarvel
