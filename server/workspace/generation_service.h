// The workspace's generation rows (generator channels, their extent and the
// signal builders) behind their own lock.
#pragma once

#include <functional>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/ranked_mutex.h"
#include "workspace/analysis_parts.h"

namespace quarvel {

// What a builder run needs of its instance, copied when it starts.
struct BuilderStart {
  uint32_t id = 0;
  std::string file_name;
  std::string source;
  std::vector<GuiItem> gui;
  std::string name;
  std::stop_source cancel;  // this run's own stop
  bool file_paths_held = false;
};

// What a finished builder run hands back: its stores and the channels its
// script filled, or its error.
struct BuilderResult {
  std::vector<std::pair<uint16_t, TrsStoreRef>> stores;
  std::vector<uint16_t> channels;
  std::optional<std::string> error;
};

class GenerationService {
 public:
  explicit GenerationService(uint32_t channels);

  GenerationState copy() const;
  void set(GenerationState g);
  // Changes the state in one hold of the lock.
  void update(const std::function<void(GenerationState&)>& change);
  // A copy sharing no mutable state: new stores over the same chunks.
  GenerationState duplicate() const;

  std::optional<TrsStoreRef> channel(uint16_t channel) const;
  std::pair<int64_t, uint64_t> layout() const;
  std::pair<std::vector<TrsStoreRef>, int64_t> snapshot() const;
  std::string message() const;

  // False when neither value changed; a negative extent is 0.
  bool set_layout(int64_t samples, uint64_t sample_rate);
  // Puts each store in place of the generator channel with that index.
  void set_channels(std::vector<std::pair<uint16_t, TrsStoreRef>> stores);
  // Marks the builder "building"; none when there is no such builder.
  std::optional<BuilderStart> begin_builder(uint32_t id);
  // Stops the builder's current run and gives it a fresh stop; `change`
  // then edits it. False for an unknown id.
  bool supersede_builder(uint32_t id, const std::function<void(BuilderInstance&)>& change = {});
  // Stops the run of the builder with the id and drops every builder with it.
  void remove_builder(uint32_t id);
  // A run's outcome, applied unless its stop was raised or its builder is
  // gone, checked in the same hold of the lock that stops and removes
  // builders: a superseded run never writes a row. True when applied; rows
  // changed then when the run succeeded.
  bool finish_builder(uint32_t id, const std::stop_token& stop, BuilderResult result);

 private:
  mutable RankedMutex lock_{lock_rank::part, "generation"};
  GenerationState g_;
};

}  // namespace quarvel
