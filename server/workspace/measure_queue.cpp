#include "workspace/measure_queue.h"

namespace quarvel {

bool MeasureQueue::put(MeasureJob job) {
  std::lock_guard g(lock_);
  const uint32_t id = job.measure_id;
  waiting_.insert_or_assign(id, std::move(job));
  return running_.insert(id).second;
}

std::optional<MeasureJob> MeasureQueue::take(uint32_t measure_id) {
  std::lock_guard g(lock_);
  auto it = waiting_.find(measure_id);
  if (it == waiting_.end()) {
    running_.erase(measure_id);
    return std::nullopt;
  }
  // The job leaves the map in its node and is moved once, into the answer.
  auto node = waiting_.extract(it);
  return std::optional<MeasureJob>(std::move(node.mapped()));
}

}  // namespace quarvel
