/*
 * Holds the generator rows and runs the bookkeeping of builder runs, which work outside the lock.
 * A run starts with begin_builder, which hands out copies of its inputs and a stop handle, and
 * ends with finish_builder, which applies the outcome only if that stop was not raised meanwhile.
 * The counter in the state goes up when a layout, a set of stores or a successful run changes the
 * rows.
 */
#include "workspace/generation_service.h"

#include <algorithm>

#include "workspace/ws_messages.h"

namespace quarvel {

GenerationService::GenerationService(uint32_t channels) {
  g_.channels.reserve(channels);
  for (uint32_t i = 0; i < channels; ++i) g_.channels.push_back(TrsStore::create());
}

GenerationState GenerationService::copy() const {
  std::lock_guard g(lock_);
  return g_;
}

void GenerationService::set(GenerationState s) {
  std::lock_guard g(lock_);
  g_ = std::move(s);
}

void GenerationService::update(const std::function<void(GenerationState&)>& change) {
  std::lock_guard g(lock_);
  change(g_);
}

GenerationState GenerationService::duplicate() const {
  std::lock_guard g(lock_);
  GenerationState c = g_;
  c.channels = duplicate_stores(g_.channels);
  // Copies of a stop_source share one stop state, so without fresh ones, stopping a builder in the
  // duplicate would also stop the original's run.
  for (auto& b : c.builders) b.cancel = std::stop_source{};
  return c;
}

std::optional<TrsStoreRef> GenerationService::channel(uint16_t channel) const {
  std::lock_guard g(lock_);
  if (channel >= g_.channels.size()) return std::nullopt;
  return g_.channels[channel];
}

std::pair<int64_t, uint64_t> GenerationService::layout() const {
  std::lock_guard g(lock_);
  return {g_.samples, g_.sample_rate};
}

std::pair<std::vector<TrsStoreRef>, int64_t> GenerationService::snapshot() const {
  std::lock_guard g(lock_);
  return {g_.channels, g_.samples};
}

std::string GenerationService::message() const {
  std::lock_guard g(lock_);
  return generation_message(g_);
}

bool GenerationService::set_layout(int64_t samples, uint64_t sample_rate) {
  // Clamped before the comparison, so a request of -5 on an extent of 0 with the same rate counts
  // as no change.
  samples = std::max<int64_t>(samples, 0);
  std::lock_guard g(lock_);
  if (g_.samples == samples && g_.sample_rate == sample_rate) return false;
  g_.samples = samples;
  g_.sample_rate = sample_rate;
  ++g_.counter;
  return true;
}

void GenerationService::set_channels(std::vector<std::pair<uint16_t, TrsStoreRef>> stores) {
  std::lock_guard g(lock_);
  // An index past the last channel is skipped; the channel count never grows here.
  for (auto& [index, store] : stores)
    if (index < g_.channels.size()) g_.channels[index] = std::move(store);
  ++g_.counter;
}

std::optional<BuilderStart> GenerationService::begin_builder(uint32_t id) {
  std::lock_guard g(lock_);
  for (auto& b : g_.builders) {
    if (b.id != id) continue;
    b.state = BuilderStatus::building;
    b.error.reset();
    // The copied stop source shares its state with b.cancel, which is how a later supersede or
    // remove reaches this run.
    return BuilderStart{b.id, b.file_name, b.source, b.gui, b.name, b.cancel, b.file_paths_held};
  }
  return std::nullopt;
}

bool GenerationService::supersede_builder(uint32_t id, const std::function<void(BuilderInstance&)>& change) {
  std::lock_guard g(lock_);
  for (auto& b : g_.builders) {
    if (b.id != id) continue;
    // The old source must be stopped before it is replaced: afterwards nothing here refers to the
    // previous run's stop state, and the next run would begin already stopped if the source were
    // kept.
    b.cancel.request_stop();
    b.cancel = std::stop_source{};
    if (change) change(b);
    return true;
  }
  return false;
}

void GenerationService::remove_builder(uint32_t id) {
  std::lock_guard g(lock_);
  for (auto& b : g_.builders)
    if (b.id == id) {
      b.cancel.request_stop();
      break;
    }
  std::erase_if(g_.builders, [&](const BuilderInstance& b) { return b.id == id; });
}

bool GenerationService::finish_builder(uint32_t id, const std::stop_token& stop, BuilderResult result) {
  std::lock_guard g(lock_);
  if (stop.stop_requested()) return false;
  auto b = std::find_if(g_.builders.begin(), g_.builders.end(), [&](const BuilderInstance& x) { return x.id == id; });
  if (b == g_.builders.end()) return false;
  // A failed run leaves the earlier stores, the builder's channel list and the counter untouched.
  if (result.error) {
    b->state = BuilderStatus::error;
    b->error = std::move(result.error);
    return true;
  }
  b->channels = std::move(result.channels);
  b->state = BuilderStatus::built;
  b->error.reset();
  for (auto& [index, store] : result.stores)
    if (index < g_.channels.size()) g_.channels[index] = std::move(store);
  ++g_.counter;
  return true;
}

}  // namespace quarvel
