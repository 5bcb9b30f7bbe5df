// The groups of functions of the decoder API, registered in order by
// register_decoder_api.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "script/decoder/decoder_run.h"
#include "script/engine/engine.h"

namespace quarvel::script::decoder_api {

using StateRef = std::shared_ptr<DecoderRunState>;
using Reg = Result<void, std::string>;

// A channel argument: truncated toward zero, NaN and negatives give 0,
// numbers beyond the range the largest index.
inline std::optional<uint64_t> channel_arg(const engine::Args& a, int i) {
  auto d = a.number(i);
  if (!d) return std::nullopt;
  const double v = *d;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

engine::Value transition_object(engine::Frame& f, int64_t sample, int level);

Reg register_capture_access(engine::Frame& f, engine::Value& api, const StateRef& st);  // trs_*, oci_sync_*
Reg register_sampling(engine::Frame& f, engine::Value& api, const StateRef& st);        // samples, bit sampler
Reg register_items(engine::Frame& f, engine::Value& api, const StateRef& st);           // dec_item_*, hex, colour, packets
Reg register_vacs(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_pre_decode(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_sync_decode(engine::Frame& f, engine::Value& api, const StateRef& st);
// Our own batch forms of the per-call functions, after every other name.
Reg register_item_batches(engine::Frame& f, engine::Value& api, const StateRef& st);  // dec_items_add, ...
Reg register_sync_decode_words(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_sampling_batches(engine::Frame& f, engine::Value& api, const StateRef& st);  // bit_sampler_read

// The level of a channel at a sample through the sampler's own reader.
int sample_level(DecoderRunState& st, BitSampler& s, size_t ch, int64_t sample);

}  // namespace quarvel::script::decoder_api
