// Measure computations waiting for the blocking pool, one slot per measure:
// a newer computation takes the place of one that has not started, and a
// measure runs one computation at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "trs/trs_snapshot.h"

namespace quarvel {

class Workspace;

struct MeasureJob {
  std::vector<std::string> kinds;
  std::weak_ptr<Workspace> ws;
  std::optional<TrsSnapshot> snapshot;
  uint64_t number = 0;
  int64_t marker_a = 0;
  int64_t marker_b = 0;
  double sample_rate = 0;
  uint32_t measure_id = 0;
};

class MeasureQueue {
 public:
  // True when the measure has no runner yet: the caller starts one.
  bool put(MeasureJob job);
  // The measure's newest waiting job; none ends its runner.
  std::optional<MeasureJob> take(uint32_t measure_id);

 private:
  std::mutex lock_;
  std::unordered_map<uint32_t, MeasureJob> waiting_;
  std::unordered_set<uint32_t> running_;
};

}  // namespace quarvel
