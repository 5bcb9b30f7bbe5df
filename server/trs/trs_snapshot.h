// An immutable view of a store at one publish. Cheap to copy; stays valid for
// as long as it is held, however the store moves on.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "trs/chunk_directory.h"

namespace quarvel {

class TrsSnapshot {
 public:
  TrsSnapshot() = default;
  TrsSnapshot(std::shared_ptr<const ChunkDirectory> dir, size_t chunk_count, int64_t end_sample,
              uint64_t transitions, bool level)
      : dir_(std::move(dir)), chunk_count_(chunk_count), end_sample(end_sample),
        transitions(transitions), level(level) {}

  size_t chunk_count() const { return chunk_count_; }
  const TrsChunk& chunk(size_t i) const { return *dir_->slot(i).chunk; }
  const TrsChunkRef& chunk_ref(size_t i) const { return dir_->slot(i).chunk; }
  const TrsChunkIndex& index(size_t i) const { return dir_->slot(i).index; }
  // The runs of chunks wholly inside this snapshot, and their summaries.
  size_t run_count() const { return chunk_count_ / kRunChunks; }
  const RunSummary& run(size_t k) const { return dir_->run(k); }  // made on first use
  const RunSummary* made_run(size_t k) const { return dir_->made_run(k); }
  // Makes the summaries no reader has made of the runs from `from` on,
  // until asked to stop; the run it stopped at (run_count() when done).
  size_t make_runs(size_t from, const std::stop_token& stop) const {
    for (; from < run_count() && !stop.stop_requested(); ++from)
      if (!made_run(from)) run(from);
    return from;
  }
  // Both views are of one store's data since its last reset.
  bool shares_directory(const TrsSnapshot& o) const { return dir_ == o.dir_; }

  // The number of chunks whose last sample lies below t.
  template <class T>
  size_t chunks_ending_below(T t) const {
    size_t lo = 0, hi = chunk_count_;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (static_cast<T>(index(mid).last_sample) < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // first_transition of chunk i, or the total after the last chunk.
  uint64_t transitions_before(size_t i) const {
    return i < chunk_count_ ? index(i).first_transition : transitions;
  }
  // The stored initial level: low when there is no data.
  bool initial_level() const;

 private:
  friend class TrsStore;
  std::shared_ptr<const ChunkDirectory> dir_;
  size_t chunk_count_ = 0;

 public:
  int64_t end_sample = 0;
  uint64_t transitions = 0;
  bool level = false;
};

}  // namespace quarvel
