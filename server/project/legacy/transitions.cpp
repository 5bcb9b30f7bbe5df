/*
 * Reads two layouts of stored channel transitions and decodes each wanted channel into a finished
 * store. One reader decodes as it goes; the other learns the start sample only after the last
 * channel, so it passes over the chunks once, then seeks back to decode them. Both drive the
 * decoder in the same order: begin_chunk and feed for each chunk, then finish once. The decoder
 * keeps a half-read entry between feeds, so the bytes may arrive cut anywhere.
 */
#include "project/legacy/transitions.h"

#include <cmath>

namespace quarvel::legacy {
namespace {

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t s;
  // Addition overflows only when both signs agree, so the sign of b alone tells which limit was
  // passed.
  if (__builtin_add_overflow(a, b, &s)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return s;
}
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t s;
  if (__builtin_sub_overflow(a, b, &s)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return s;
}

// Every this many chunks a long read asks whether to go on.
constexpr uint64_t kChunksPerCancelCheck = 4096;

LStatus check_cancel(const ReadOptions& o, uint64_t chunk) {
  if (o.cancelled && chunk % kChunksPerCancelCheck == 0 && o.cancelled()) return err(cancelled());
  return {};
}

}  // namespace

// A negative start becomes 0, so subtracting it from a non-negative sample cannot overflow.
// Without build there is no writer: feed then ignores its bytes and finish returns null.
ChannelDecoder::ChannelDecoder(int64_t start_sample, bool build) : start_(std::max<int64_t>(start_sample, 0)) {
  if (build) {
    store_ = TrsStore::create();
    writer_.emplace(store_->writer());
  }
}

inline void ChannelDecoder::entry_done(bool level) {
  in_entry_ = false;
  // A channel's first entry gives only the starting level: its value is dropped and nothing is
  // pushed.
  if (!has_initial_) [[unlikely]] {
    has_initial_ = true;
    level_ = level;
    return;
  }
  emit(saturating_add(base_, static_cast<int64_t>(value_)), level);
}

void ChannelDecoder::feed(std::span<const uint8_t> bytes) {
  if (!writer_) return;
  const uint8_t* p = bytes.data();
  const uint8_t* const end = p + bytes.size();
  // Chunk bases this far from the signed limits cannot overflow with a
  // one- or two-byte value.
  const bool safe_base = chunk_first_ >= 0 && chunk_first_ < (int64_t{1} << 62);
  while (p < end) {
    // The fast loop takes only entries that begin here, after the initial one. A longer entry, or
    // one cut by the end of the span, breaks out to the byte-wise code below.
    if (!in_entry_ && has_initial_ && safe_base) [[likely]] {
      // Whole entries of one or two bytes, the common case, with the state
      // in locals: the writer's byte stores could otherwise alias it.
      TrsWriter& w = *writer_;
      const int64_t base = chunk_first_;
      const int64_t start = start_;
      int64_t largest = largest_;
      bool level = level_;
      while (p < end) {
        const uint8_t b0 = *p;
        int64_t s;
        if (!(b0 & 1)) {
          s = base + (b0 >> 2);
          level = b0 & 2;
          ++p;
        } else if (p + 1 < end && !(p[1] & 1)) {
          // The low six bits come first: 70 is stored as groups 6 and 1, and 6 | 1 << 6 gives 70
          // again. The level is taken from the entry's last byte.
          s = base + ((b0 >> 2) | (int64_t{p[1] >> 2} << 6));
          level = p[1] & 2;
          p += 2;
        } else {
          break;
        }
        if (s < largest) s = largest;
        largest = s;
        // The level is kept even for a dropped entry, since finish holds it to the end. With start
        // 0 a change at sample 0 is still pushed.
        if (start > 0 && s <= start) continue;
        w.push(static_cast<uint64_t>(s - start), level);
      }
      largest_ = largest;
      level_ = level;
      if (p == end) break;
    }
    const uint8_t b = *p++;
    const uint64_t group = b >> 2;
    if (!in_entry_) {
      in_entry_ = true;
      base_ = chunk_first_;
      value_ = group;
      shift_ = 6;
    } else {
      // Groups past bit 63 are dropped, as a shift by 64 or more is undefined; shift_ rests at 64
      // so that it cannot wrap.
      if (shift_ < 64) value_ |= group << shift_;
      shift_ = shift_ < 64 ? shift_ + 6 : 64;
    }
    if (!(b & 1)) entry_done(b & 2);
  }
}

TrsStoreRef ChannelDecoder::finish(int64_t end_sample) {
  if (!writer_) return nullptr;
  if (has_initial_) {
    // The last change outranks an earlier declared end: with start 1000, end 500 and largest_ 1000
    // the store ends at 0, not below it.
    const int64_t e = std::max<int64_t>(saturating_sub(std::max(end_sample, largest_), start_), 0);
    writer_->hold_until(static_cast<uint64_t>(e), level_);
  }
  writer_->publish();
  writer_.reset();
  return std::move(store_);
}

uint64_t rate_from_period(double period) {
  if (!(period > 0) || !std::isfinite(period)) return 0;
  const double r = std::round(1.0 / period);
  // The literal is 2^64. Converting a double that large to uint64_t is undefined, so it saturates
  // first, as does the infinity from a tiny period.
  if (!(r < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

LResult<TransitionData> read_transition_store(LegacyReader& r, const ReadOptions& o) {
  TransitionData out;
  LEGACY_TRY(version, r.version_byte({3, 4}, "transition store"));
  LEGACY_TRY(channels, r.count());
  for (uint64_t ch = 0; ch < channels; ++ch) {
    LEGACY_CHECK(r.version_byte({2}, "channel store"));
    // Unwanted channels are still parsed, because their ends count towards end_sample and the next
    // channel lies behind them.
    const bool build = o.load_samples && ch < o.max_stores;
    ChannelDecoder dec(0, build);
    LEGACY_TRY(chunks, r.count());
    for (uint64_t k = 0; k < chunks; ++k) {
      LEGACY_CHECK(check_cancel(o, k));
      LEGACY_CHECK(r.version_byte({1}, "chunk"));
      LEGACY_TRY(first, r.u64());
      LEGACY_TRY(len, r.count());
      if (build) {
        dec.begin_chunk(first);
        LEGACY_CHECK(r.stream(len, [&](std::span<const uint8_t> s) { dec.feed(s); }));
      } else {
        LEGACY_CHECK(r.skip(len));
      }
    }
    LEGACY_TRY(end, r.i64());
    out.end_sample = std::max(out.end_sample, end);
    if (build) out.stores.push_back(dec.finish(end));
  }
  if (version == 4) {
    LEGACY_TRY(period, r.f64());
    out.sample_rate = rate_from_period(period);
  }
  return out;
}

LResult<TransitionData> read_zvk_transition_store(LegacyReader& r, const ReadOptions& o) {
  struct Channel {
    uint64_t chunks_at;  // file position of the first chunk
    uint32_t chunks;
    int64_t end;
  };
  TransitionData out;
  LEGACY_TRY(version, r.version_byte({1, 2}, "transition store"));
  LEGACY_TRY(channels, r.count32());
  // The start sample comes after every channel: note where each channel's
  // chunks lie, and decode them once it is known.
  std::vector<Channel> kept;
  int64_t max_end = 0;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    LEGACY_TRY(cv, r.version_byte({1, 2}, "channel store"));
    LEGACY_TRY(chunks, r.count32());
    const uint64_t at = r.position();
    for (uint32_t k = 0; k < chunks; ++k) {
      LEGACY_CHECK(r.u64());
      LEGACY_TRY(len, r.count32());
      LEGACY_CHECK(r.skip(len));
    }
    LEGACY_TRY(end, r.i64());
    if (cv == 2) LEGACY_CHECK(r.flag());
    max_end = std::max(max_end, end);
    if (o.load_samples && ch < o.max_stores) kept.push_back({at, chunks, end});
  }
  LEGACY_CHECK(r.u32());
  if (version == 1) LEGACY_CHECK(r.u64());
  LEGACY_TRY(period, r.f64());
  LEGACY_TRY(start, r.i64());
  out.sample_rate = rate_from_period(period);
  const int64_t s = std::max<int64_t>(start, 0);
  out.end_sample = std::max<int64_t>(saturating_sub(max_end, s), 0);
  if (kept.empty()) return out;

  const uint64_t resume = r.position();
  for (const Channel& c : kept) {
    ChannelDecoder dec(start, true);
    LEGACY_CHECK(r.seek(c.chunks_at));
    for (uint32_t k = 0; k < c.chunks; ++k) {
      LEGACY_CHECK(check_cancel(o, k));
      LEGACY_TRY(first, r.u64());
      LEGACY_TRY(len, r.count32());
      dec.begin_chunk(first);
      LEGACY_CHECK(r.stream(len, [&](std::span<const uint8_t> b) { dec.feed(b); }));
    }
    out.stores.push_back(dec.finish(c.end));
  }
  // Decoding left the reader inside the channels; this puts it back behind the whole store for
  // whatever is read next.
  LEGACY_CHECK(r.seek(resume));
  return out;
}

}  // namespace quarvel::legacy
