// Capture access: the channel cursors, the sync steps and the bit sampler.
#include <cmath>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;
using engine::row;

engine::Value transition_object(engine::Frame& f, int64_t sample, int level) {
  return f.int_object({"sample_index", "value"}, {sample, level});
}

namespace {

Reply transition_reply(const Args& a, const std::optional<Transition>& t) {
  if (!t) return Reply::value(transition_object(a.frame(), 0, 0));
  return Reply::value(transition_object(a.frame(), static_cast<int64_t>(t->sample), t->level ? 1 : 0));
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

// The transitions trs_get_next, trs_get_previous and trs_get_before return
// (none: the zero transition).
std::optional<Transition> get_next(DecoderRunState& st, uint64_t ch) {
  st.refresh();
  if (!available_or_wait(st, ch)) return ch < st.cursors.size() ? st.cursors[ch].current : std::nullopt;
  auto& c = st.cursors[ch];
  c.current = c.lookahead;
  c.lookahead.reset();
  c.passed(*c.current);
  return c.current;
}

bool is_not_last(DecoderRunState& st, uint64_t ch) {
  st.refresh();
  return available_or_wait(st, ch);
}

namespace {

std::optional<Transition> get_previous(DecoderRunState& st, uint64_t ch) {
  if (ch >= st.cursors.size() || !st.cursors[ch].created || !st.cursors[ch].iter) return std::nullopt;
  auto& c = st.cursors[ch];
  if (c.lookahead) {
    c.iter->prev();
    c.lookahead.reset();
  }
  auto t = c.iter->prev();
  if (!t) return c.current;
  c.current = t;
  c.before(*t);
  return c.current;
}

std::optional<Transition> get_before(DecoderRunState& st, uint64_t ch, int64_t s) {
  if (ch >= st.cursors.size() || ch >= st.snapshots.size()) return std::nullopt;
  auto& c = st.cursors[ch];
  std::optional<Transition> t;
  if (!(c.created && c.iter && walk_before(c, s, t))) {
    c.created = true;
    c.iter.emplace(st.snapshots[ch]);
    c.iter->seek(s);
    c.lookahead.reset();
    t = c.iter->prev();
  }
  if (!t) {
    c.current = Transition{};
    c.resume = 0;
    c.resume_skip = 0;
    return std::nullopt;
  }
  c.current = t;
  c.before(*t);
  return c.current;
}

}  // namespace

Reg register_capture_access(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(
      f, api,
      {row("trs_reset",
           [st](Channel ch) {
             if (ch.index < st->cursors.size() && ch.index < st->snapshots.size()) {
               auto& c = st->cursors[ch.index];
               c.created = true;
               c.iter.emplace(st->snapshots[ch.index]);
               c.current.reset();
               c.lookahead.reset();
               c.resume = 0;
               c.resume_skip = 0;
             }
             return Reply::undefined();
           }),
       row("trs_get_next", [st](const Args& a, Channel ch) { return transition_reply(a, get_next(*st, ch.index)); }),
       row("oci_sync_get_count", [st] { return Reply::number(st->sync ? static_cast<double>(st->sync->count()) : 0); }),
       row("oci_sync_get_step",
           [st](const Args& a, int64_t i) {
             std::optional<OciSync::Step> step;
             if (i >= 0 && st->sync) step = st->sync->step(static_cast<size_t>(i));
             if (!step) return Reply::value(transition_object(a.frame(), 0, 0));
             return Reply::value(transition_object(a.frame(), static_cast<int64_t>(step->offset), step->bit ? 1 : 0));
           }),
       row("trs_get_previous", [st](const Args& a, Channel ch) { return transition_reply(a, get_previous(*st, ch.index)); }),
       row("trs_get_before",
           [st](const Args& a, Channel ch, int64_t s) { return transition_reply(a, get_before(*st, ch.index, s)); }),
       row("trs_is_not_last", [st](Channel ch) { return Reply::boolean(is_not_last(*st, ch.index)); })});
}

}  // namespace quarvel::script::decoder_api

namespace quarvel::script::decoder_api {

Reg register_frame_reads(engine::Frame& f, engine::Value& api, const StateRef& st) {
  // The frames of an asynchronous line, each begun by an edge to `level`:
  // what the loop of per-call forms in the README reads, frame by frame.
  return engine::register_natives(f, api, {row("trs_read_frames", [st](const Args& a, Channel channel, double level,
                                                                       double step, double bits_arg, double span,
                                                                       double most_arg, std::optional<bool> quarters_arg) {
    const uint64_t ch = channel.index;
    const int bits = std::isnan(bits_arg) || bits_arg <= 0 ? 0 : bits_arg >= 32 ? 32 : static_cast<int>(bits_arg);
    const uint32_t most = std::isnan(most_arg) || most_arg <= 0 ? 0 : most_arg >= 65536 ? 65536 : static_cast<uint32_t>(most_arg);
    // A start whose middle a glitch turned is still one when both its
    // quarters are at the start level.
    const bool quarters = quarters_arg.value_or(false);
    DecoderRunState& s = *st;
    std::vector<int64_t>& starts = s.sync_readers.batch_starts;
    std::vector<double>& frames = s.sync_readers.batch_words;
    starts.clear();
    frames.clear();
    while (frames.size() < most && is_not_last(s, ch)) {
      const auto t = get_next(s, ch);
      const int64_t start = t ? static_cast<int64_t>(t->sample) : 0;
      if ((t && t->level ? 1.0 : 0.0) != level || start == 0) continue;
      const double last = js_round(static_cast<double>(start) + span);
      s.refresh();
      if (last >= static_cast<double>(s.available_end())) {
        get_previous(s, ch);  // this edge again once more has come
        break;
      }
      if (ch < s.samplers.size()) {
        auto& b = s.samplers[ch];
        b.active = true;
        double half = 0.5 * step;
        asm("" : "+x"(half));  // no fused multiply-add: the script's arithmetic, step by step
        b.position = static_cast<double>(start) + half;
        b.step = step;
      }
      uint32_t frame = 0;
      for (int i = 0; i < bits; ++i) frame |= static_cast<uint32_t>(sampler_next(s, ch)) << i;
      if ((frame & 1) != level) {  // shorter than half a step: no frame
        if (!quarters || ch >= s.samplers.size()) continue;
        auto& b = s.samplers[ch];
        double quarter = 0.25 * step, half = 0.5 * step;
        asm("" : "+x"(quarter), "+x"(half));
        b.position = static_cast<double>(start) + quarter;
        b.step = half;
        const int q0 = sampler_next(s, ch);
        const int q = q0 | sampler_next(s, ch) << 1;
        if (q != (level != 0 ? 3 : 0)) continue;
      }
      starts.push_back(start);
      frames.push_back(frame);
      get_before(s, ch, to_i64(last));
      get_next(s, ch);
    }
    engine::Frame& fr = a.frame();
    return Reply::value(fr.object({{"count", fr.number(static_cast<double>(frames.size()))},
                                   {"start_samples", fr.int_array(starts)},
                                   {"frames", fr.number_array(frames)}}));
  })});
}

}  // namespace quarvel::script::decoder_api
