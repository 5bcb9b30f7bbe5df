// Decoded items, hex bytes, packets and virtual analog channels.
#include <cmath>

#include <fmt/format.h>

#include "script/api/text_bound.h"
#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace {

uint16_t channel_u16(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 65535) return 65535;
  return static_cast<uint16_t>(v);
}

uint8_t point_kind(const std::string& t) {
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

constexpr size_t kMaxItemContents = 64;

// Texts beyond the bound are cut; the first cut of a run is noted once.
std::string bounded(DecoderRunState& st, std::string s) {
  if (bound_text(s) && !st.text_cut_noted) {
    st.text_cut_noted = true;
    st.log(fmt::format("[warn] texts longer than {} bytes are cut", kMaxScriptText));
  }
  return s;
}

// Output writers note the first bound they hit in the log, once per run.
void note_bound(DecoderRunState& st, bool stored) {
  if (stored || st.limit_noted) return;
  st.limit_noted = true;
  if (auto note = st.output->take_limit_note()) st.log("[warn] " + *note);
}

}  // namespace

Reg register_items(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("dec_item_new", 3,
                   [st](const Args& a) {
                     auto ch = a.number(0);
                     if (!ch) return Reply::exception();
                     auto start = a.int64(1);
                     if (!start) return Reply::exception();
                     auto end = a.int64(2);
                     if (!end) return Reply::exception();
                     if (*end < *start) {
                       st->log(fmt::format("[error] dec_item_new: start {} > end {}", *start, *end));
                       return Reply::int32(-2);
                     }
                     DecItem& it = st->begin_item();
                     st->last_start = *start;
                     st->last_end = *end;
                     it.start = *start;
                     it.end = *end;
                     it.channel = channel_u16(*ch);
                     return Reply::int32(1);
                   });
      !r)
    return r;
  if (auto r = set("dec_item_add_content", 1,
                   [st](const Args& a) {
                     auto t = a.string(0);
                     if (!t) return Reply::exception();
                     if (st->pending_item && st->pending_item->content.size() < kMaxItemContents)
                       st->pending_item->content.push_back(bounded(*st, std::move(*t)));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("dec_item_add_sample_point", 2,
                   [st](const Args& a) {
                     auto s = a.int64(0);
                     if (!s) return Reply::exception();
                     auto k = a.string(1);
                     if (!k) return Reply::exception();
                     if (st->pending_item && st->pending_item->points.size() < kMaxItemPoints)
                       st->pending_item->points.push_back({*s, point_kind(*k)});
                     return Reply::undefined();
                   });
      !r)
    return r;
  for (auto [name, emphasis] : {std::pair{"dec_item_emphasize_success", 1}, std::pair{"dec_item_emphasize_warning", 2},
                                std::pair{"dec_item_emphasize_error", 3}}) {
    if (auto r = set(name, 0,
                     [st, e = emphasis](const Args&) {
                       if (st->pending_item) st->pending_item->emphasis = static_cast<uint8_t>(e);
                       return Reply::undefined();
                     });
        !r)
      return r;
  }
  if (auto r = set("dec_item_end", 0,
                   [st](const Args&) {
                     st->end_item();
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("hex_view_add_byte", 4,
                   [st](const Args& a) {
                     auto ch = a.number(0);
                     if (!ch) return Reply::exception();
                     auto start = a.int64(1);
                     if (!start) return Reply::exception();
                     auto end = a.int64(2);
                     if (!end) return Reply::exception();
                     auto v = a.int64(3);
                     if (!v) return Reply::exception();
                     if (st->depth > 0) return Reply::undefined();
                     HexByte b;
                     b.start = *start;
                     b.end = *end;
                     if (*start == 1 && *end == 0) {
                       b.start = st->last_start;
                       b.end = st->last_end;
                     }
                     b.channel = channel_u16(*ch);
                     b.value = static_cast<uint8_t>(static_cast<uint64_t>(*v) & 0xFF);
                     note_bound(*st, st->output->add_hex_byte(b));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("get_channel_color", 1,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     const auto& colors = st->context.channel_colors;
                     return Reply::string(*ch < colors.size() ? colors[*ch] : std::string("#808080"));
                   });
      !r)
    return r;
  return set("packet_view_add_packet", 4, [st](const Args& a) {
    if (!a.is_bool(0))
      return a.frame().throw_error("Error converting from js 'value' into type 'bool'");
    const bool root = a.boolean(0);
    auto ch = a.number(1);
    if (!ch) return Reply::exception();
    auto start = a.int64(2);
    if (!start) return Reply::exception();
    auto end = a.int64(3);
    if (!end) return Reply::exception();
    std::string texts[4];
    for (int i = 0; i < 4 && 4 + i < a.count(); ++i) {
      auto t = a.string(4 + i);
      if (!t) return Reply::exception();
      texts[i] = bounded(*st, std::move(*t));
    }
    if (st->depth > 0) return Reply::undefined();
    Packet p;
    p.root = root;
    p.channel = channel_u16(*ch);
    p.start = *start;
    p.end = *end;
    p.title = std::move(texts[0]);
    p.content = std::move(texts[1]);
    p.title_bg = std::move(texts[2]);
    p.content_bg = std::move(texts[3]);
    note_bound(*st, st->output->add_packet(std::move(p)));
    return Reply::undefined();
  });
}

Reg register_vacs(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("vac_create_channel", 4,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto unit = a.string(1);
                     if (!unit) return Reply::exception();
                     auto color = a.string(2);
                     if (!color) return Reply::exception();
                     auto label = a.string(3);
                     if (!label) return Reply::exception();
                     if (st->depth == 0)
                       note_bound(*st, st->output->create_vac(*id, bounded(*st, std::move(*unit)),
                                                              bounded(*st, std::move(*color)),
                                                              bounded(*st, std::move(*label))));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_remove_channel", 1,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     if (st->depth == 0) st->output->remove_vac(*id);
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_append_sample", 3,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto s = a.int64(1);
                     if (!s) return Reply::exception();
                     auto v = a.number(2);
                     if (!v) return Reply::exception();
                     if (st->depth == 0) note_bound(*st, st->output->append_vac_sample(*id, *s, *v));
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("vac_set_size", 2,
                   [st](const Args& a) {
                     auto id = a.int64(0);
                     if (!id) return Reply::exception();
                     auto size = a.number(1);
                     if (!size) return Reply::exception();
                     const double v = *size;
                     const int32_t n = std::isnan(v) ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
                     if (st->depth == 0) st->output->set_vac_size(*id, n);
                     return Reply::undefined();
                   });
      !r)
    return r;
  for (int which = 0; which < 2; ++which) {
    if (auto r = set(which == 0 ? "vac_set_unit" : "vac_set_color", 2,
                     [st, which](const Args& a) {
                       auto id = a.int64(0);
                       if (!id) return Reply::exception();
                       auto t = a.string(1);
                       if (!t) return Reply::exception();
                       if (st->depth > 0) return Reply::undefined();
                       if (which == 0) st->output->set_vac_unit(*id, bounded(*st, std::move(*t)));
                       else st->output->set_vac_color(*id, bounded(*st, std::move(*t)));
                       return Reply::undefined();
                     });
        !r)
      return r;
  }
  return {};
}

}  // namespace quarvel::script::decoder_api
