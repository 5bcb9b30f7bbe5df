// The groups of functions of the decoder API, registered in order by
// register_decoder_api.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "script/decoder/decoder_run.h"
#include "script/engine/engine.h"
#include "script/engine/native_args.h"

namespace quarvel::script::decoder_api {

using StateRef = std::shared_ptr<DecoderRunState>;
using Reg = Result<void, std::string>;

// A channel number: truncated toward zero, NaN and negatives give 0,
// numbers beyond the range the largest index.
inline uint64_t channel_of(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

// A channel argument: a number, as channel_of takes it.
struct Channel {
  uint64_t index = 0;
  static std::optional<Channel> from_arg(const engine::Args& a, int i) {
    auto d = a.number(i);
    if (!d) return std::nullopt;
    return Channel{channel_of(*d)};
  }
};

// A number as the language's own integer conversion of an argument makes it.
inline int64_t to_i64(double d) {
  if (d != d) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Math.round: the nearest integer, halves toward +infinity, done on the
// bits as the engine does it so that both give the same sample.
inline double js_round(double a) {
  uint64_t u;
  std::memcpy(&u, &a, sizeof u);
  const unsigned e = (u >> 52) & 0x7ff;
  if (e < 1023) {
    if (e == 1023 - 1 && u != 0xbfe0000000000000ull) u = (u & (uint64_t{1} << 63)) | (uint64_t{1023} << 52);
    else u &= uint64_t{1} << 63;
  } else if (e < 1023 + 52) {
    const unsigned sign = static_cast<unsigned>(u >> 63);
    const uint64_t one = uint64_t{1} << (52 - (e - 1023));
    u += (one >> 1) - sign;
    u &= ~(one - 1);
  }
  std::memcpy(&a, &u, sizeof a);
  return a;
}

engine::Value transition_object(engine::Frame& f, int64_t sample, int level);
// What trs_get_next and trs_is_not_last do, for the readers that step a cursor themselves.
std::optional<Transition> get_next(DecoderRunState& st, uint64_t ch);
bool is_not_last(DecoderRunState& st, uint64_t ch);

Reg register_capture_access(engine::Frame& f, engine::Value& api, const StateRef& st);  // trs_*, oci_sync_*
Reg register_sampling(engine::Frame& f, engine::Value& api, const StateRef& st);        // samples, bit sampler
Reg register_items(engine::Frame& f, engine::Value& api, const StateRef& st);       // dec_item_*
Reg register_hex_bytes(engine::Frame& f, engine::Value& api, const StateRef& st);   // hex_view_add_byte
Reg register_packets(engine::Frame& f, engine::Value& api, const StateRef& st);     // packet_view_add_packet
Reg register_vacs(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_pre_decode(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_sync_decode(engine::Frame& f, engine::Value& api, const StateRef& st);
// Our own batch forms of the per-call functions, after every other name.
Reg register_item_batches(engine::Frame& f, engine::Value& api, const StateRef& st);  // dec_items_add, dec_frames_add, ...
Reg register_sync_decode_words(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_sync_decode_frames(engine::Frame& f, engine::Value& api, const StateRef& st);
Reg register_sampling_batches(engine::Frame& f, engine::Value& api, const StateRef& st);  // bit_sampler_read
Reg register_frame_reads(engine::Frame& f, engine::Value& api, const StateRef& st);  // trs_read_frames
Reg register_change_reads(engine::Frame& f, engine::Value& api, const StateRef& st);  // trs_read_changes
Reg register_clocked_reads(engine::Frame& f, engine::Value& api, const StateRef& st);  // trs_read_clocked

// The level of a channel at a sample through the sampler's own reader.
// Inline, as the next: the frame reader takes them bit by bit.
inline int sample_level(DecoderRunState& st, BitSampler& s, size_t ch, int64_t sample) {
  SyncReader& r = s.reader;
  if (!r.iter || s.epoch != st.snapshot_epoch || !r.has_cur || sample < r.cur) [[unlikely]] {
    // Place the reader: the last entry at or before the sample.
    r.place(st.snapshots[ch], sample);
    s.epoch = st.snapshot_epoch;
  }
  // Walk forward over the entries up to the sample.
  while (r.load_peek() && r.peek <= sample) r.take();
  if (r.has_cur) return r.cur_level ? 1 : 0;
  return st.snapshots[ch].level ? 1 : 0;
}

// bit_sampler_next: the level at the sampler's position, which then moves on.
inline int sampler_next(DecoderRunState& st, uint64_t ch) {
  if (ch >= st.samplers.size() || !st.samplers[ch].active) return 0;
  auto& s = st.samplers[ch];
  const double p = s.position;
  s.position = p + s.step;
  if (ch >= st.snapshots.size()) return 0;
  double r = p < 0 ? -std::floor(-p + 0.5) : std::floor(p + 0.5);
  int64_t sample = std::isnan(r) ? 0 : r >= 9.2233720368547758e18 ? INT64_MAX : r <= -9.2233720368547758e18 ? INT64_MIN : static_cast<int64_t>(r);
  if (sample == INT64_MAX) sample = INT64_MAX - 1;
  return sample_level(st, s, ch, sample);
}

}  // namespace quarvel::script::decoder_api
