// The append-only list of a store's chunks. Slots never move once written, so
// a snapshot shares the directory and sees the first `count` slots; publishing
// costs the same at any size and copies nothing. Every kRunChunks chunks the
// directory also keeps a place for the summary of that run.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "trs/append_only_list.h"
#include "trs/run_summary.h"
#include "trs/trs_chunk.h"

namespace quarvel {

class ChunkDirectory : public std::enable_shared_from_this<ChunkDirectory> {
 public:
  struct Slot {
    TrsChunkIndex index;
    TrsChunkRef chunk;
  };

  ChunkDirectory() = default;
  ChunkDirectory(const ChunkDirectory&) = delete;
  ChunkDirectory& operator=(const ChunkDirectory&) = delete;

  // Writer side only. Readers see the slot, and the run it completes, once
  // a publish covers it.
  void append(TrsChunkRef chunk, const TrsChunkIndex& index) {
    slots_.emplace_back(index, std::move(chunk));
    if (slots_.size() % kRunChunks == 0) runs_.emplace_back();
  }
  size_t size() const { return slots_.size(); }  // writer side only

  const Slot& slot(size_t i) const { return slots_[i]; }
  // Run k covers chunks k * kRunChunks up to (k + 1) * kRunChunks; only
  // runs wholly inside a published snapshot are asked for.
  const RunSummary& run(size_t k) const {
    const RunSlot& r = runs_[k];
    if (const RunSummary* s = r.made()) [[likely]]
      return *s;
    std::array<const TrsChunk*, kRunChunks> chunks;
    for (size_t i = 0; i < kRunChunks; ++i) chunks[i] = slots_[k * kRunChunks + i].chunk.get();
    return r.fill(chunks, k == 0);
  }
  // Run k's summary when a reader has made it.
  const RunSummary* made_run(size_t k) const { return runs_[k].made(); }

 private:
  AppendOnlyList<Slot> slots_;
  AppendOnlyList<RunSlot> runs_;
};

}  // namespace quarvel
