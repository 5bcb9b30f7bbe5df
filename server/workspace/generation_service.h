// The workspace's generation rows (generator channels, their extent and the
// signal builders) behind their own lock.
#pragma once

#include <functional>

#include <cstdint>
#include <optional>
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

  // The builders to run again after a change of extent or rate; none when
  // nothing changed.
  std::optional<std::vector<uint32_t>> set_layout(int64_t samples, uint64_t sample_rate);
  // Puts each store in place of the generator channel with that index.
  void set_channels(std::vector<std::pair<uint16_t, TrsStoreRef>> stores);
  // Marks the builder "building"; none when there is no such builder.
  std::optional<BuilderStart> begin_builder(uint32_t id);
  // A builder run's outcome: its built channels, or its error.
  void finish_builder(uint32_t id, const std::optional<std::vector<uint16_t>>& built, const std::string& error);

 private:
  mutable RankedMutex lock_{lock_rank::part, "generation"};
  GenerationState g_;
};

}  // namespace quarvel
