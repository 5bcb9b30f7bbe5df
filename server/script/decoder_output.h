// The output a decoder run collects for one decoder instance. Only the part
// the workspace core touches lives here; the collectors themselves come
// with the script engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace quarvel::script {

class DecoderOutput {
 public:
  // Empties every collector and advances the change counter.
  void clear() {
    std::lock_guard g(items_lock_);
    items_.store(0);
    changes_.fetch_add(1);
  }
  uint64_t item_count() const { return items_.load(); }
  uint64_t changes() const { return changes_.load(); }
  void add_items(uint64_t n) {
    std::lock_guard g(items_lock_);
    items_.fetch_add(n);
  }

 private:
  std::mutex items_lock_;
  std::atomic<uint64_t> items_{0};
  std::atomic<uint64_t> changes_{0};
};

}  // namespace quarvel::script
