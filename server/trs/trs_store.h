// The transitions store of one channel: exactly one writer, any number of
// readers that never lock and never block the writer.
//
// Publication: the directory of chunks is append-only and shared by every
// snapshot, so a publish only writes a handful of words. They are published
// under a sequence counter; a reader copies them and then takes a reference
// to the directory. A directory replaced by a reset is kept until no reader
// can still be between those two steps. (libstdc++ 12's
// std::atomic<std::shared_ptr> takes a spin lock on every load.)
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "trs/entry.h"
#include "trs/trs_snapshot.h"

namespace quarvel {

class TrsWriter;

enum class TrsChunksError { empty_chunk, unsorted_chunks, negative_end };
std::string_view display_text(TrsChunksError e);

class TrsStore : public std::enable_shared_from_this<TrsStore> {
  struct Private {};

 public:
  explicit TrsStore(Private) {}
  ~TrsStore();
  TrsStore(const TrsStore&) = delete;
  TrsStore& operator=(const TrsStore&) = delete;

  static std::shared_ptr<TrsStore> create();
  // A finished, read-only store over sealed chunks (loading, duplication).
  // Empty chunks, chunks out of sample order or overlapping are refused.
  static Result<std::shared_ptr<TrsStore>, TrsChunksError> from_chunks(std::vector<TrsChunkRef> chunks,
                                                                       int64_t end_sample, bool level);

  // A finished, read-only store over what a snapshot holds, sharing its
  // chunks and their run summaries (duplication).
  static std::shared_ptr<TrsStore> sharing(const TrsSnapshot& snap);

  // The single writer; a second call is a contract violation.
  TrsWriter writer();
  TrsSnapshot snapshot() const;
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

 private:
  friend class TrsWriter;
  // The words readers load, then one more version.
  void publish(std::shared_ptr<ChunkDirectory> dir, size_t count, int64_t end_sample, uint64_t transitions,
               bool level);
  void store_words(std::shared_ptr<ChunkDirectory> dir, size_t count, int64_t end_sample, uint64_t transitions,
                   bool level);
  void reclaim_retired();

  std::atomic<uint64_t> seq_{0};
  std::atomic<const ChunkDirectory*> pub_dir_{nullptr};
  std::atomic<uint64_t> pub_count_{0};
  std::atomic<int64_t> pub_end_{0};
  std::atomic<uint64_t> pub_transitions_{0};
  std::atomic<bool> pub_level_{false};
  // Readers announce themselves in one of several counters, spread over
  // cache lines so that readers on different threads do not contend.
  struct alignas(64) ReaderCount {
    std::atomic<uint32_t> n{0};
  };
  static constexpr size_t kReaderShards = 16;
  mutable ReaderCount acquiring_[kReaderShards];

  std::atomic<uint64_t> version_{0};
  std::atomic<bool> writer_taken_{false};

  // Touched only by the writer (and the destructor).
  std::shared_ptr<ChunkDirectory> dir_;
  std::vector<std::shared_ptr<ChunkDirectory>> retired_;
};

using TrsStoreRef = std::shared_ptr<TrsStore>;

class TrsWriter {
 public:
  static constexpr uint32_t kSealBytes = 500;
  static constexpr uint32_t kBufferBytes = 512;

  TrsWriter(TrsWriter&&) = default;
  TrsWriter& operator=(TrsWriter&&) = default;
  ~TrsWriter() = default;  // publishes nothing: unpublished entries are lost

  // The channel changes to `level` at `sample`. Callers push real changes in
  // non-decreasing sample order.
  void push(uint64_t sample, bool level) {
    if (empty_) [[unlikely]]
      start(!level);
    else if (!open_) [[unlikely]]
      open_chunk(sample);
    const uint64_t off = sample - open_first_;
    const uint8_t lv = level ? 2 : 0;
    if (off < 64) [[likely]] {
      buf_[len_++] = static_cast<uint8_t>(off << 2 | lv);
    } else if (off < 4096) {  // the common case of a change every few samples
      buf_[len_] = static_cast<uint8_t>((off & 63) << 2 | lv | 1);
      buf_[len_ + 1] = static_cast<uint8_t>((off >> 6) << 2 | lv);
      len_ += 2;
    } else {
      len_ += static_cast<uint32_t>(encode_entry(off, level, buf_ + len_));
    }
    open_last_ = sample;
    ++transitions_;
    end_sample_ = sample;
    level_ = level;
    if (len_ >= kSealBytes) [[unlikely]]
      seal_chunk();
  }
  // The changes of a run: bit k of word w stands for sample base + 64w + k.
  static constexpr uint32_t kRunWords = 4;
  using RunMask = std::array<uint64_t, kRunWords>;

  // Changes at each sample of `mask` from `base` on, the first to
  // `first_level` and each next one to the other level: the same as that
  // many push calls. A run within the chunk's first 4096 samples (one- and
  // two-byte entries), or whose entries all take three bytes, is written
  // here, also where it reaches the seal; any other by `push_run_wide`.
  [[gnu::always_inline]] void push_run(uint64_t base, const RunMask& mask, bool first_level) {
    if (fast_run<kRunWords>(base, mask.data(), first_level)) [[likely]]
      return;
    if (!sealing_run(base, mask, first_level)) push_run_wide(base, mask, first_level);
  }
  // The channel holds `level` up to `sample` without a transition.
  void hold_until(uint64_t sample, bool level);
  void publish();
  void reset();
  void seal_chunk();

  const TrsStoreRef& store() const { return store_; }
  uint64_t transitions() const { return transitions_; }
  uint64_t end_sample() const { return end_sample_; }
  bool level() const { return level_; }

 private:
  friend class TrsStore;
  explicit TrsWriter(TrsStoreRef store);
  void start(bool initial_level);
  void open_chunk(uint64_t sample);
  // The fast paths of a run of `W` words; false when none takes it.
  template <uint32_t W>
  [[gnu::always_inline]] bool fast_run(uint64_t base, const uint64_t* mask, bool first_level) {
    constexpr uint64_t kSpan = 64 * W - 1;  // the run's last sample past its first
    const uint64_t off = base - open_first_;
    uint32_t n = 0;
    for (uint32_t w = 0; w < W; ++w) n += static_cast<uint32_t>(__builtin_popcountll(mask[w]));
    uint8_t* out = buf_ + len_;
    uint32_t lv = first_level ? 0x020202 : 0;  // the level bit of every byte
    if (open_ && off < 4096 - kSpan && len_ + 2 * n < kSealBytes) [[likely]] {
      // The run's offsets in stretches between multiples of 64: each entry
      // is that of its stretch's first offset plus 4 per sample past it, one
      // byte in the chunk's first 64 samples and two past them.
      const auto u = static_cast<uint32_t>(off & 63);
      const auto g = static_cast<uint32_t>(off >> 6);
      uint32_t e = (lv & 0x0202) | u << 2;
      if (g) [[likely]]
        e = entries<2>(out, mask[0] & (~uint64_t{0} >> u), e | g << 10 | 1);
      else
        e = entries<1>(out, mask[0] & (~uint64_t{0} >> u), e);
      // Stretch w + 1: the words shifted right by 64 - u (by 64 when u is 0).
      for (uint32_t w = 0; w < W; ++w) {
        const uint64_t next = w + 1 < W ? mask[w + 1] << u : 0;
        e = entries<2>(out, (mask[w] >> 1 >> (63 - u)) | next, (e & 0x0202) | (g + w + 1) << 10 | 1);
      }
      len_ = static_cast<uint32_t>(out - buf_);
    } else if (open_ && off - 4096 < (uint64_t{1} << 18) - 4096 - kSpan && len_ + 3 * n < kSealBytes) {
      lv |= 0x0101;
      for (uint32_t w = 0; w < W; ++w) out = three_byte_entries(out, off + 64 * w, mask[w], lv);
      len_ = static_cast<uint32_t>(out - buf_);
    } else {
      return false;
    }
    if (!n) return true;
    uint32_t top = W - 1;
    while (!mask[top]) --top;
    open_last_ = end_sample_ = base + 64 * top + 63 - static_cast<uint32_t>(__builtin_clzll(mask[top]));
    transitions_ += n;
    level_ = first_level != ((n & 1) == 0);
    return true;
  }
  // A run on the fast paths' entries that reaches the seal: the changes that
  // stay short of it, the one that seals the chunk, the one that opens the
  // next and the rest from there. False when the fast paths don't apply.
  [[gnu::always_inline]] bool sealing_run(uint64_t base, RunMask mask, bool level) {
    constexpr uint64_t kSpan = 64 * kRunWords - 1;
    const uint64_t off = base - open_first_;
    const uint32_t bytes = off < 4096 - kSpan ? 2 : off - 4096 < (uint64_t{1} << 18) - 4096 - kSpan ? 3 : 0;
    if (!open_ || !bytes) return false;
    // There are more changes than `room`: the fast path turned the run down.
    uint32_t room = (kSealBytes - 1 - len_) / bytes;
    RunMask first{};
    uint32_t w = 0;
    for (; w + 1 < kRunWords; ++w) {
      const auto c = static_cast<uint32_t>(__builtin_popcountll(mask[w]));
      if (c > room) break;
      first[w] = mask[w];
      mask[w] = 0;
      room -= c;
    }
    uint64_t rest = mask[w];
    for (uint32_t i = room; i && rest; --i) rest &= rest - 1;
    first[w] = mask[w] ^ rest;
    mask[w] = rest;
    if (!fast_run<kRunWords>(base, first.data(), level)) return false;
    for (const uint64_t m : first) level = level != ((__builtin_popcountll(m) & 1) != 0);
    // Each of the next two changes pushed alone: the first reaches the seal.
    for (int k = 0; k < 2; ++k) {
      while (w < kRunWords && !mask[w]) ++w;
      if (w == kRunWords) return true;
      const uint32_t at = 64 * w + ctz(mask[w]);
      mask[w] &= mask[w] - 1;
      push(base + at, level);
      level = !level;
      if (open_ && k == 0) break;  // not sealed after all: the rest as it is
      if (k == 1) {
        mask = shifted(mask, at);
        base += at;
      }
    }
    if (!fast_run<kRunWords>(base, mask.data(), level)) push_run_wide(base, mask, level);
    return true;
  }
  // `mask` moved down by `k` bits.
  static RunMask shifted(const RunMask& mask, uint32_t k) {
    RunMask r{};
    const uint32_t words = k / 64, bits = k % 64;
    for (uint32_t w = 0; w + words < kRunWords; ++w) {
      const uint64_t above = w + words + 1 < kRunWords ? mask[w + words + 1] : 0;
      r[w] = mask[w + words] >> bits | above << 1 << (63 - bits);
    }
    return r;
  }
  [[gnu::noinline]] void push_run_wide(uint64_t base, const RunMask& mask, bool level);
  void push_wide_pair(uint64_t base, uint64_t low, uint64_t high, bool level);
  void push_wide(uint64_t base, uint64_t mask, bool first_level);
  // One- or two-byte entries of `e` plus 4k for each set bit k of `mask`,
  // their levels alternating; returns the next one's. Two at a time, each
  // with its own level.
  template <int Bytes>
  [[gnu::always_inline]] static uint32_t entries(uint8_t*& out, uint64_t mask, uint32_t e) {
    const uint32_t other = e ^ 0x0202;
    while (mask) {
      store16(out, e + 4 * ctz(mask));
      mask &= mask - 1;
      if (!mask) {
        out += Bytes;
        return other;
      }
      store16(out + Bytes, other + 4 * ctz(mask));
      mask &= mask - 1;
      out += 2 * Bytes;
    }
    return e;
  }
  // The entries of offset `off + k` for each set bit k of `mask`, three bytes
  // each; `lv` holds the next one's level bits.
  [[gnu::always_inline]] static uint8_t* three_byte_entries(uint8_t* out, uint64_t off, uint64_t mask, uint32_t& lv) {
    for (; mask; mask &= mask - 1, lv ^= 0x020202, out += 3) {
      const uint64_t o = off + ctz(mask);
      const auto groups = static_cast<uint32_t>((o & 63) | ((o >> 6) & 63) << 8 | (o >> 12) << 16);
      const uint32_t v = groups << 2 | lv;
      std::memcpy(out, &v, 4);  // the fourth byte lies past the entry, in the buffer's slack
    }
    return out;
  }

  static uint32_t ctz(uint64_t m) { return static_cast<uint32_t>(__builtin_ctzll(m)); }
  static void store16(uint8_t* out, uint32_t e) {
    const auto v = static_cast<uint16_t>(e);
    std::memcpy(out, &v, 2);  // little-endian: the low group first
  }
  static uint32_t ctz_or_63(uint64_t m) { return static_cast<uint32_t>(__builtin_ctzll(m | uint64_t{1} << 63)); }

  TrsStoreRef store_;
  std::shared_ptr<ChunkDirectory> dir_;
  TrsSlabArena arena_;
  uint8_t buf_[kBufferBytes];  // inline, so byte stores cannot alias the fields
  uint32_t len_ = 0;
  uint64_t open_first_ = 0;
  uint64_t open_last_ = 0;
  uint64_t open_first_transition_ = 0;
  bool open_ = false;
  bool empty_ = true;
  bool level_ = false;
  uint64_t end_sample_ = 0;
  uint64_t transitions_ = 0;
};

// Operations over lists of stores.
std::vector<TrsSnapshot> snapshot_all(std::span<const TrsStoreRef> stores);
struct ChannelData {
  size_t channel;
  TrsSnapshot snapshot;
};
std::vector<ChannelData> channels_with_data(std::span<const TrsStoreRef> stores);
struct StoreEnd {
  int64_t end_sample;
  uint32_t channel;
};
std::vector<StoreEnd> store_ends(std::span<const TrsStoreRef> stores, uint32_t first_channel);
std::vector<TrsStoreRef> duplicate_stores(std::span<const TrsStoreRef> stores);
std::vector<std::pair<size_t, TrsStoreRef>> duplicate_stores_indexed(
    std::span<const std::pair<size_t, TrsStoreRef>> stores);

}  // namespace quarvel
