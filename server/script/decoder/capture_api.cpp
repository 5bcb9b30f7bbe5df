// Capture access: the channel cursors, the sync steps and the bit sampler.
#include <cmath>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

engine::Value transition_object(engine::Frame& f, int64_t sample, int level) {
  return f.int_object({"sample_index", "value"}, {sample, level});
}

namespace {

Reply transition_reply(const Args& a, const std::optional<Transition>& t) {
  if (!t) return Reply::value(transition_object(a.frame(), 0, 0));
  return Reply::value(transition_object(a.frame(), static_cast<int64_t>(t->sample), t->level ? 1 : 0));
}

Reply current_reply(const Args& a, DecoderRunState& st, uint64_t ch) {
  if (ch >= st.cursors.size()) return transition_reply(a, std::nullopt);
  return transition_reply(a, st.cursors[ch].current);
}

// Available now, or after one wait per channel while the capture grows.
bool available_or_wait(DecoderRunState& st, uint64_t ch) {
  if (st.next_available(ch)) return true;
  st.refresh(true);
  if (st.next_available(ch)) return true;
  if (ch >= st.waited.size() || !st.live || st.aborted() || st.waited[ch]) return false;
  st.wait_for_data();
  if (st.next_available(ch)) return true;
  st.waited[ch] = 1;
  return false;
}

// A target a little ahead of a cursor is reached by walking instead of a
// search: the cursor ends before the last transition strictly before
// `target`, as a fresh placement would leave it. False: place it afresh.
bool walk_before(ChannelCursor& c, int64_t target, std::optional<Transition>& found) {
  if (c.lookahead) {
    c.iter->prev();
    c.lookahead.reset();
  }
  auto first = c.iter->next();
  if (!first) return false;
  if (static_cast<int64_t>(first->sample) >= target) {
    c.iter->prev();
    return false;
  }
  for (int steps = 0;; ++steps) {
    if (steps == 64) return false;  // far ahead: the caller searches
    auto n = c.iter->next();
    if (!n) break;
    if (static_cast<int64_t>(n->sample) >= target) {
      c.iter->prev();
      break;
    }
  }
  found = c.iter->prev();
  return true;
}

}  // namespace

Reg register_capture_access(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("trs_reset", 1,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     if (*ch < st->cursors.size() && *ch < st->snapshots.size()) {
                       auto& c = st->cursors[*ch];
                       c.created = true;
                       c.iter.emplace(st->snapshots[*ch]);
                       c.current.reset();
                       c.lookahead.reset();
                       c.resume = 0;
                     }
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("trs_get_next", 1,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     st->refresh();
                     if (!available_or_wait(*st, *ch)) return current_reply(a, *st, *ch);
                     auto& c = st->cursors[*ch];
                     c.current = c.lookahead;
                     c.lookahead.reset();
                     c.resume = static_cast<int64_t>(c.current->sample) + 1;
                     return transition_reply(a, c.current);
                   });
      !r)
    return r;
  if (auto r = set("oci_sync_get_count", 0,
                   [st](const Args&) { return Reply::number(st->sync ? static_cast<double>(st->sync->count()) : 0); });
      !r)
    return r;
  if (auto r = set("oci_sync_get_step", 1,
                   [st](const Args& a) {
                     auto i = a.int64(0);
                     if (!i) return Reply::exception();
                     std::optional<OciSync::Step> step;
                     if (*i >= 0 && st->sync) step = st->sync->step(static_cast<size_t>(*i));
                     if (!step) return Reply::value(transition_object(a.frame(), 0, 0));
                     return Reply::value(transition_object(a.frame(), static_cast<int64_t>(step->offset), step->bit ? 1 : 0));
                   });
      !r)
    return r;
  if (auto r = set("trs_get_previous", 1,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     if (*ch >= st->cursors.size() || !st->cursors[*ch].created || !st->cursors[*ch].iter)
                       return transition_reply(a, std::nullopt);
                     auto& c = st->cursors[*ch];
                     if (c.lookahead) {
                       c.iter->prev();
                       c.lookahead.reset();
                     }
                     auto t = c.iter->prev();
                     if (!t) return transition_reply(a, c.current);
                     c.current = t;
                     c.resume = static_cast<int64_t>(t->sample);
                     return transition_reply(a, c.current);
                   });
      !r)
    return r;
  if (auto r = set("trs_get_before", 2,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     auto s = a.int64(1);
                     if (!s) return Reply::exception();
                     if (*ch >= st->cursors.size() || *ch >= st->snapshots.size()) return transition_reply(a, std::nullopt);
                     auto& c = st->cursors[*ch];
                     std::optional<Transition> t;
                     if (!(c.created && c.iter && walk_before(c, *s, t))) {
                       c.created = true;
                       c.iter.emplace(st->snapshots[*ch]);
                       c.iter->seek(*s);
                       c.lookahead.reset();
                       t = c.iter->prev();
                     }
                     if (!t) {
                       c.current = Transition{};
                       c.resume = 0;
                       return transition_reply(a, std::nullopt);
                     }
                     c.current = t;
                     c.resume = static_cast<int64_t>(t->sample);
                     return transition_reply(a, c.current);
                   });
      !r)
    return r;
  return set("trs_is_not_last", 1, [st](const Args& a) {
    auto ch = channel_arg(a, 0);
    if (!ch) return Reply::exception();
    st->refresh();
    return Reply::boolean(available_or_wait(*st, *ch));
  });
}

int sample_level(DecoderRunState& st, BitSampler& s, size_t ch, int64_t sample) {
  SyncReader& r = s.reader;
  if (!r.iter || s.epoch != st.snapshot_epoch || !r.has_cur || sample < r.cur) {
    // Place the reader: the last entry at or before the sample.
    r.place(st.snapshots[ch], sample);
    s.epoch = st.snapshot_epoch;
  }
  // Walk forward over the entries up to the sample.
  while (r.load_peek() && r.peek <= sample) r.take();
  if (r.has_cur) return r.cur_level ? 1 : 0;
  return st.snapshots[ch].level ? 1 : 0;
}

}  // namespace quarvel::script::decoder_api
