#include "workspace/generation_service.h"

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

std::optional<std::vector<uint32_t>> GenerationService::set_layout(int64_t samples, uint64_t sample_rate) {
  std::lock_guard g(lock_);
  if (g_.samples == samples && g_.sample_rate == sample_rate) return std::nullopt;
  g_.samples = samples;
  g_.sample_rate = sample_rate;
  ++g_.counter;
  std::vector<uint32_t> builders;
  for (const auto& b : g_.builders) builders.push_back(b.id);
  return builders;
}

void GenerationService::set_channels(std::vector<std::pair<uint16_t, TrsStoreRef>> stores) {
  std::lock_guard g(lock_);
  for (auto& [index, store] : stores)
    if (index < g_.channels.size()) g_.channels[index] = std::move(store);
  ++g_.counter;
}

std::optional<BuilderStart> GenerationService::begin_builder(uint32_t id) {
  std::lock_guard g(lock_);
  std::optional<BuilderStart> out;
  for (auto& b : g_.builders) {
    if (b.id != id) continue;
    b.state = BuilderStatus::building;
    b.error.reset();
    out = BuilderStart{b.id, b.file_name, b.source, b.gui, b.name};
  }
  return out;
}

void GenerationService::finish_builder(uint32_t id, const std::optional<std::vector<uint16_t>>& built,
                                       const std::string& error) {
  std::lock_guard g(lock_);
  for (auto& b : g_.builders) {
    if (b.id != id) continue;
    if (built) {
      b.channels = *built;
      b.state = BuilderStatus::built;
      b.error.reset();
    } else {
      b.state = BuilderStatus::error;
      b.error = error;
    }
  }
}

}  // namespace quarvel
