// Synchronous word decoding: clock edges of one channel sample the data
// channels natively and the bits are assembled into words.
#include <cmath>

#include <fmt/format.h>

#include "script/decoder/decoder_api_parts.h"

namespace quarvel::script::decoder_api {

using engine::Args;
using engine::Reply;

namespace {

struct Options {
  int32_t edge = 1;
  bool msb_first = true;
  uint32_t bits = 8;
  bool parallel = false;
  uint32_t skip = 0;
  int64_t stop = -1;
};

uint32_t clamp_u32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}
int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int level_before(SyncDataReader& r, uint64_t sample) {
  for (;;) {
    if (!r.peeked) {
      r.peek = r.iter->next();
      r.peeked = true;
    }
    if (!r.peek || r.peek->sample >= sample) break;
    r.current = r.peek;
    r.peeked = false;
  }
  return r.current && r.current->level ? 1 : 0;
}

struct Word {
  std::vector<int64_t> signed_words, points;
  std::vector<double> unsigned_words;
  int64_t start_sample = 0, end_sample = 0;
  uint32_t valid_bits = 0;
};

engine::Value result_object(engine::Frame& f, const Word& w) {
  return f.object({{"signed_words", f.int_array(w.signed_words)},
                   {"unsigned_words", f.number_array(w.unsigned_words)},
                   {"start_sample", f.integer(w.start_sample)},
                   {"end_sample", f.integer(w.end_sample)},
                   {"sampling_points", f.int_array(w.points)},
                   {"valid_bits", f.number(w.valid_bits)}});
}

}  // namespace

Reg register_sync_decode(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return f.set_function(api, "sync_decode", 3, [st](const Args& a) {
    auto clock = channel_arg(a, 0);
    if (!clock) return Reply::exception();
    engine::Value arr = a.value(1);
    if (!arr.is_array()) return a.frame().throw_error("Error converting from js 'object' into type 'array'");
    std::vector<uint64_t> data;
    {
      auto len = a.frame().to_number(a.frame().get(arr, "length"));
      if (!len) return a.frame().throw_error(len.error());
      const auto n = static_cast<uint32_t>(std::min(*len, 4096.0));
      for (uint32_t i = 0; i < n; ++i) {
        auto v = a.frame().to_number(a.frame().get_index(arr, i));
        if (!v) return a.frame().throw_error(v.error());
        const double d = *v;
        data.push_back(std::isnan(d) || d <= 0 ? 0 : d >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(d));
      }
    }
    auto start_arg = a.int64(2);
    if (!start_arg) return Reply::exception();
    const int64_t start = *start_arg;
    Options o;
    for (int i = 3; i < a.count(); ++i) {
      auto v = a.number(i);
      if (!v) return Reply::exception();
      switch (i) {
        case 3: o.edge = clamp_i32(*v); break;
        case 4: o.msb_first = *v != 0; break;
        case 5: o.bits = clamp_u32(*v); break;
        case 6: o.parallel = *v != 0; break;
        case 7: o.skip = clamp_u32(*v); break;
        case 8: o.stop = std::isnan(*v) ? 0 : *v >= 9.2e18 ? INT64_MAX : *v <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(*v); break;
        default: break;
      }
    }
    Word w;
    auto refuse = [&](std::string msg) {
      st->log(fmt::format("[error] sync_decode: {}", msg));
      return Reply::value(result_object(a.frame(), Word{}));
    };
    const size_t nsnap = st->snapshots.size();
    if (*clock >= nsnap) return refuse(fmt::format("invalid clock channel {}", *clock));
    if (data.empty()) return refuse("invalid data channels array");
    for (uint64_t ch : data)
      if (ch >= nsnap) return refuse(fmt::format("invalid data channel {}", ch));
    if (o.bits < 1 || o.bits > 64) return refuse(fmt::format("invalid number of bits per word: {}", o.bits));
    if (o.parallel && o.bits % data.size() != 0)
      return refuse("bits_per_word must be divisible by the number of data channels");

    const size_t nd = data.size();
    std::vector<uint64_t> acc(o.parallel ? 1 : nd, 0);
    uint32_t at = 0, consumed = 0, skipped = 0;

    // The clock reader continues after the last transition at or before
    // start; the readers of a call that ended at start are already there.
    int64_t resume = start + 1;
    TrsIter clk(st->snapshots[*clock]);
    std::vector<SyncDataReader> readers;
    auto& cache = st->sync_readers;
    if (cache.valid && cache.epoch == st->snapshot_epoch && cache.clock == *clock && cache.data == data &&
        cache.end == start) {
      clk = std::move(*cache.clk);
      resume = cache.resume;
      readers = std::move(cache.readers);
      for (auto& r : readers) {
        for (;;) {  // take the entries at or before start
          if (!r.peeked) {
            r.peek = r.iter->next();
            r.peeked = true;
          }
          if (!r.peek || static_cast<int64_t>(r.peek->sample) > start) break;
          r.current = r.peek;
          r.peeked = false;
        }
      }
    } else {
      clk.seek(start + 1);
      if (auto t = clk.prev()) {
        clk.next();
        resume = static_cast<int64_t>(t->sample) + 1;
      }
      readers.resize(nd);
      for (size_t q = 0; q < nd; ++q) {
        auto& r = readers[q];
        r.iter.emplace(st->snapshots[data[q]]);
        r.iter->seek(start + 1);
        r.current = r.iter->prev();
        if (r.current) r.iter->next();
      }
    }
    cache.valid = false;
    const uint64_t epoch_at_start = st->snapshot_epoch;
    uint64_t installed = st->snapshot_epoch;
    bool complete = false, by_stop = false;
    for (;;) {
      st->refresh();
      if (st->snapshot_epoch != installed) {
        installed = st->snapshot_epoch;
        clk = TrsIter(st->snapshots[*clock]);
        clk.seek(resume);
      }
      auto t = clk.next();
      if (!t || static_cast<int64_t>(t->sample) > st->available_end()) {
        if (t) clk.prev();
        const int64_t before = st->available_end();
        st->refresh(true);
        if (st->available_end() != before || st->snapshot_epoch != installed) continue;
        if (!st->wait_for_data()) break;
        continue;
      }
      resume = static_cast<int64_t>(t->sample) + 1;
      const auto ts = static_cast<int64_t>(t->sample);
      if (o.stop >= 0 && ts >= o.stop) {
        complete = by_stop = true;
        break;
      }
      if (ts < start || (o.edge < 2 && o.edge != (t->level ? 1 : 0))) continue;
      if (skipped < o.skip) {
        ++skipped;
        continue;
      }
      w.points.push_back(ts - start);
      for (size_t q = 0; q < nd; ++q) {
        const int level = level_before(readers[q], t->sample);
        if (at == 0) w.start_sample = ts;
        if (level) {
          if (o.msb_first && o.parallel) {
            const uint32_t p = consumed + static_cast<uint32_t>(nd - 1 - q);
            if (p < 64) acc[0] |= 1ull << (63 - p);
          } else if (o.msb_first) {
            if (at < 64) acc[q] |= 1ull << (63 - at);
          } else {
            const uint32_t bit = at + 64 - o.bits;
            if (bit <= 63) acc[o.parallel ? 0 : q] |= 1ull << bit;
          }
        }
        if (o.parallel) {
          ++at;
          ++w.valid_bits;
        }
      }
      w.end_sample = ts;
      if (o.parallel) {
        consumed += static_cast<uint32_t>(nd);
      } else {
        ++at;
        ++w.valid_bits;
      }
      if (at >= o.bits) {
        complete = true;
        break;
      }
    }
    if (complete && !by_stop && st->snapshot_epoch == epoch_at_start) {
      cache.valid = true;
      cache.epoch = epoch_at_start;
      cache.clock = *clock;
      cache.data = data;
      cache.end = w.end_sample;
      cache.clk = std::move(clk);
      cache.resume = resume;
      cache.readers = std::move(readers);
    }
    if (complete) {
      const unsigned shift = 64 - o.bits;
      for (uint64_t v : acc) {
        const auto sv = static_cast<int64_t>(v);
        w.signed_words.push_back(shift ? (sv >> shift) : sv);
        w.unsigned_words.push_back(static_cast<double>(shift ? (v >> shift) : v));
      }
    }
    return Reply::value(result_object(a.frame(), w));
  });
}

}  // namespace quarvel::script::decoder_api
