// The workspace's markers and measures behind their own lock. Every change
// that clients must see is announced while the lock is held, so that
// `annotations` messages go out in the order of the changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ranked_mutex.h"
#include "workspace/analysis_parts.h"

namespace quarvel {

// What one computation of a measure works on, copied when it begins.
struct MeasureTarget {
  uint32_t measure_id = 0;
  uint64_t number = 0;
  std::vector<std::string> kinds;
  int64_t marker_a = 0;
  int64_t marker_b = 0;
  uint16_t channel = 0;
  bool generator = false;
};

class AnnotationsService {
 public:
  using Sink = std::function<void(std::string)>;
  explicit AnnotationsService(Sink send) : send_(std::move(send)) {}

  Annotations copy() const;
  void set(Annotations a);
  // Changes the annotations in one hold of the lock (a restore).
  void update(const std::function<void(Annotations&)>& change);
  std::string message() const;
  void announce() const;

  // Every measure's id, or only those on generator rows.
  std::vector<uint32_t> measure_ids(bool generator_only = false) const;
  // Starts a new computation of the measure (its number raised, flagged
  // pending); none when there is no such measure.
  std::optional<MeasureTarget> begin_computation(uint32_t measure_id);
  // Stores computation `number`'s results and announces them, unless the
  // measure is gone or a newer computation has begun.
  bool publish(uint32_t measure_id, uint64_t number, std::vector<std::pair<std::string, std::optional<double>>> results);
  // A capture starts: every measure is flagged for computation (announced
  // when there are any).
  void flag_all_for_computation();
  // Removes the trigger marker, and with `measures` the measures that use
  // it; true when anything was removed (nothing is announced).
  bool drop_trigger_marker(bool measures);
  // Places the trigger marker at `sample`; the ids of the measures using it.
  std::vector<uint32_t> place_trigger_marker(int64_t sample);

 private:
  const Sink send_;
  mutable RankedMutex lock_{lock_rank::part, "annotations"};
  Annotations a_;
};

}  // namespace quarvel
