// What the item, hex byte, packet and batch natives write to the run's
// output, shared by them: inline, as the per-item natives run once per item.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "script/api/text_bound.h"
#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

inline uint16_t channel_u16(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

inline uint8_t point_kind(const std::string& t) {
  if (t.size() != 1) return 3;
  switch (t[0]) {
    case '0': return 0;
    case '1': return 1;
    case 'P': case 'p': return 2;
    case 'X': case 'x': return 4;
    case 'U': case 'u': return 5;
    case 'D': case 'd': return 6;
    case 'R': case 'r': return 7;
    case 'L': case 'l': return 8;
    default: return 3;
  }
}

inline constexpr size_t kMaxItemContents = 64;

// Texts beyond the bound are cut; the first cut of a run is noted once.
inline std::string bounded(DecoderRunState& st, std::string s) {
  if (bound_text(s) && !st.text_cut_noted) {
    st.text_cut_noted = true;
    st.log(fmt::format("[warn] texts longer than {} bytes are cut", kMaxScriptText));
  }
  return s;
}

// Output writers note the first bound they hit in the log, once per run.
inline void note_bound(DecoderRunState& st, bool stored) {
  if (stored || st.limit_noted) return;
  st.limit_noted = true;
  if (auto note = st.output->take_limit_note()) st.log("[warn] " + *note);
}

// dec_item_new: false (and the log line) when end < start.
inline bool new_item(DecoderRunState& st, double ch, int64_t start, int64_t end) {
  if (end < start) {
    st.log(fmt::format("[error] dec_item_new: start {} > end {}", start, end));
    return false;
  }
  DecItem& it = st.begin_item();
  st.last_start = start;
  st.last_end = end;
  it.start = start;
  it.end = end;
  it.channel = channel_u16(ch);
  return true;
}

inline void add_content(DecoderRunState& st, std::string t) {
  if (st.pending_item && st.pending_item->content.size() < kMaxItemContents)
    st.pending_item->content.push_back(bounded(st, std::move(t)));
}

// A text already bounded.
inline void add_bounded_content(DecoderRunState& st, const std::string& t) {
  if (st.pending_item && st.pending_item->content.size() < kMaxItemContents) st.pending_item->content.push_back(t);
}

inline void add_point(DecoderRunState& st, int64_t sample, uint8_t kind) {
  if (st.pending_item && st.pending_item->points.size() < kMaxItemPoints) st.pending_item->points.push_back({sample, kind});
}

// hex_view_add_byte; start 1 and end 0 take the last item's span.
inline void add_hex(DecoderRunState& st, double ch, int64_t start, int64_t end, int64_t v) {
  if (st.depth > 0) return;
  HexByte b;
  b.start = start;
  b.end = end;
  if (start == 1 && end == 0) {
    b.start = st.last_start;
    b.end = st.last_end;
  }
  b.channel = channel_u16(ch);
  b.value = static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFF);
  note_bound(st, st.output->add_hex_byte(b));
}

}  // namespace quarvel::script::decoder_api
