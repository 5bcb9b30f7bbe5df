// The transition data of an older file: channel stores of chunks of
// encoded entries, decoded straight into one finished store per channel.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "project/legacy/legacy_reader.h"
#include "trs/trs_store.h"

namespace quarvel::legacy {

struct ReadOptions {
  bool load_samples = false;
  // Channels past this many are passed over without a store: the importer
  // keeps no more than its device has.
  size_t max_stores = std::numeric_limits<size_t>::max();
  // Asked between chunks: true stops the read with a cancelled error.
  std::function<bool()> cancelled{};
};

struct TransitionData {
  std::vector<TrsStoreRef> stores;
  uint64_t sample_rate = 0;
  int64_t end_sample = 0;
};

// Decodes one channel's entry bytes, chunk by chunk, into a store. Samples
// at or before the start sample are dropped and the rest moved down by it.
class ChannelDecoder {
 public:
  explicit ChannelDecoder(int64_t start_sample, bool build);

  void begin_chunk(uint64_t first_sample) { chunk_first_ = static_cast<int64_t>(first_sample); }
  void feed(std::span<const uint8_t> bytes);
  // The finished, published store (none when not building).
  TrsStoreRef finish(int64_t end_sample);

 private:
  void entry_done(bool level);
  // A decoded (sample, level): samples never go back; those at or before
  // the start are dropped.
  [[gnu::always_inline]] void emit(int64_t s, bool level) {
    if (s < largest_) s = largest_;
    largest_ = s;
    level_ = level;
    if (start_ > 0 && s <= start_) return;
    writer_->push(static_cast<uint64_t>(s - start_), level);
  }

  int64_t start_;
  TrsStoreRef store_;
  std::optional<TrsWriter> writer_;
  int64_t chunk_first_ = 0;
  bool has_initial_ = false;
  bool level_ = false;
  int64_t largest_ = 0;
  bool in_entry_ = false;
  int64_t base_ = 0;
  uint64_t value_ = 0;
  uint32_t shift_ = 0;
};

// 1 / period rounded half away from zero, saturated; 0 unless the period is
// a positive finite number.
uint64_t rate_from_period(double period);

LResult<TransitionData> read_transition_store(LegacyReader& r, const ReadOptions& o);
LResult<TransitionData> read_zvk_transition_store(LegacyReader& r, const ReadOptions& o);

}  // namespace quarvel::legacy
