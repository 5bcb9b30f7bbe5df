// trs_read_changes: the entries of several channels merged in sample order,
// many a call, for protocols of more than one line that a script walks
// change by change (I2C's clock and data).
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace {

constexpr uint32_t kMaxLines = 16;
constexpr uint32_t kDefaultChanges = 4096;
constexpr uint32_t kMaxChanges = 65536;

// A number, or none for null and undefined.
struct NumberOrNone {
  std::optional<double> number;
  static std::optional<NumberOrNone> from_arg(const Args& a, int i) {
    if (a.is_nullish(i)) return NumberOrNone{};
    auto n = a.number(i);
    if (!n) return std::nullopt;
    return NumberOrNone{n};
  }
};

}  // namespace

Reg register_change_reads(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return engine::register_natives(f, api, {engine::row("trs_read_changes", [st](const Args& a, engine::Value channels,
                                                                                engine::Later<NumberOrNone> most_arg,
                                                                                engine::Value ranks) {
    engine::Frame& fr = a.frame();
    auto len = fr.array_length(channels);
    if (!len) return fr.throw_error(len.error());
    const uint32_t lines = static_cast<uint32_t>(std::clamp(*len, 0.0, 4294967295.0));
    if (lines > kMaxLines) return fr.throw_error(fmt::format("trs_read_changes: at most {} channels", kMaxLines));
    DecoderRunState& s = *st;
    auto& b = s.batch;
    if (auto r = fr.numbers_of(channels, lines, b.values); !r) return fr.throw_error(r.error());
    uint64_t ch[kMaxLines];
    for (uint32_t i = 0; i < lines; ++i) {
      ch[i] = channel_of(b.values[i]);
      for (uint32_t k = 0; k < i; ++k)
        if (ch[k] == ch[i]) return fr.throw_error("trs_read_changes: a channel given twice");
    }
    uint32_t most = kDefaultChanges;
    // Read after the channels' checks, as the other arguments are.
    auto most_given = most_arg.read();
    if (!most_given) return Reply::exception();
    if (const auto m = most_given->number)
      most = std::isnan(*m) || *m <= 0 ? 0 : *m >= kMaxChanges ? kMaxChanges : static_cast<uint32_t>(*m);
    // The order of entries on one sample: by rank, then as the channels are given.
    double rank[2 * kMaxLines] = {};
    if (!ranks.is_nullish()) {
      auto rl = fr.array_length(ranks);
      if (!rl) return fr.throw_error(rl.error());
      const uint32_t n = static_cast<uint32_t>(std::clamp(*rl, 0.0, 2.0 * lines));
      if (auto r = fr.numbers_of(ranks, n, b.values); !r) return fr.throw_error(r.error());
      for (uint32_t i = 0; i < n; ++i) rank[i] = std::isnan(b.values[i]) ? 0 : b.values[i];
    }
    std::vector<int64_t>& samples = b.change_samples;
    std::vector<int64_t>& levels = b.change_levels;
    std::vector<int64_t>& which = b.change_lines;
    samples.clear();
    levels.clear();
    which.clear();
    while (samples.size() < most) {
      int best = -1;
      for (;;) {
        // In a live capture asking a channel may take in newer data: a channel
        // that had nothing before it is asked again, so no change of it before
        // the others' next ones is passed over.
        const uint64_t epoch = s.snapshot_epoch;
        best = -1;
        uint64_t best_sample = 0;
        double best_rank = 0;
        for (uint32_t i = 0; i < lines; ++i) {
          // The entry read ahead stays on its cursor until it is taken.
          if (!is_not_last(s, ch[i])) continue;
          const Transition& t = *s.cursors[ch[i]].lookahead;
          const double r = rank[2 * i + (t.level ? 1 : 0)];
          if (best < 0 || t.sample < best_sample || (t.sample == best_sample && r < best_rank)) {
            best = static_cast<int>(i);
            best_sample = t.sample;
            best_rank = r;
          }
        }
        if (s.snapshot_epoch == epoch) break;
      }
      if (best < 0) break;
      const auto t = get_next(s, ch[best]);
      samples.push_back(static_cast<int64_t>(t->sample));
      levels.push_back(t->level ? 1 : 0);
      which.push_back(best);
    }
    return Reply::value(fr.object({{"count", fr.number(static_cast<double>(samples.size()))},
                                   {"samples", fr.int_array(samples)},
                                   {"levels", fr.int_array(levels)},
                                   {"lines", fr.int_array(which)}}));
  })});
}

}  // namespace quarvel::script::decoder_api
