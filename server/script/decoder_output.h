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
    last_item_end_.store(0);
    changes_.fetch_add(1);
  }
  uint64_t item_count() const { return items_.load(); }
  uint64_t changes() const { return changes_.load(); }
  void add_items(uint64_t n, int64_t last_end) {
    std::lock_guard g(items_lock_);
    items_.fetch_add(n);
    last_item_end_.store(last_end);
  }
  // The end sample of the last decoded item (0 without items).
  int64_t last_item_end() const { return last_item_end_.load(); }

 private:
  std::mutex items_lock_;
  std::atomic<uint64_t> items_{0};
  std::atomic<uint64_t> changes_{0};
  std::atomic<int64_t> last_item_end_{0};
};

}  // namespace quarvel::script
