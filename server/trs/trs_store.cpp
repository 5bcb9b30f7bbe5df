/*
 * Packs level changes into byte-coded chunks and hands them to concurrent readers without a lock.
 * The writer encodes entries into a buffer, seals it into an immutable chunk, appends that to the
 * directory and then publishes the directory, chunk count and totals as one set. Readers copy the
 * set under a sequence counter, which is odd while the writer changes it, and retry when it moved.
 * A reset publishes a fresh directory, and the store holds the old one until no reader is in the
 * middle of taking it.
 */
#include "trs/trs_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/panic.h"

namespace quarvel {

std::string_view display_text(TrsChunksError e) {
  switch (e) {
    case TrsChunksError::empty_chunk: return "a chunk holds no transitions";
    case TrsChunksError::unsorted_chunks: return "chunks overlap or are out of sample order";
    case TrsChunksError::negative_end: return "the end sample is negative";
  }
  return "invalid chunks";
}

// Decodes the bytes once to count the entries and find the last sample. Equal offsets pass, and
// empty input gives a chunk of zero entries that ends at first_sample.
std::optional<TrsChunkRef> TrsChunk::from_bytes(std::span<const uint8_t> bytes, uint64_t first_sample,
                                                uint64_t first_transition) {
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  uint32_t count = 0;
  uint64_t last_offset = 0;
  while (p < end) {
    auto e = decode_entry(p, end);
    if (e.length == 0) return std::nullopt;
    if (count > 0 && e.offset < last_offset) return std::nullopt;  // readers walk forward
    last_offset = e.offset;
    p += e.length;
    ++count;
  }
  TrsSlabArena own;  // an exactly sized slab of its own
  return make(own, bytes, first_sample, first_sample + last_offset, first_transition, count);
}

TrsChunkRef TrsChunk::make(TrsSlabArena& arena, std::span<const uint8_t> bytes, uint64_t first_sample,
                           uint64_t last_sample, uint64_t first_transition, uint32_t count) {
  // One allocation holds the chunk header and, right behind it at c + 1, the bytes, so a single
  // slab reference keeps both alive.
  auto [mem, slab] = arena.allocate(sizeof(TrsChunk) + bytes.size());
  auto* c = new (mem) TrsChunk(first_sample, last_sample, first_transition, count,
                               static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(c + 1, bytes.data(), bytes.size());
  return TrsChunkRef(slab, c);
}

bool TrsSnapshot::initial_level() const {
  if (chunk_count_ == 0) return false;
  const TrsChunk& c = chunk(0);
  auto e = decode_entry(c.begin(), c.end());
  return e.length ? e.level : false;
}

// ---- store

std::shared_ptr<TrsStore> TrsStore::create() {
  auto s = std::make_shared<TrsStore>(Private{});
  s->dir_ = std::make_shared<ChunkDirectory>();
  s->store_words(s->dir_, 0, 0, 0, false);  // version stays 0
  return s;
}

TrsStore::~TrsStore() = default;

Result<std::shared_ptr<TrsStore>, TrsChunksError> TrsStore::from_chunks(std::vector<TrsChunkRef> chunks,
                                                                         int64_t end_sample, bool level) {
  if (end_sample < 0) return err(TrsChunksError::negative_end);
  auto dir = std::make_shared<ChunkDirectory>();
  uint64_t transitions = 0;
  const TrsChunk* prev = nullptr;
  for (auto& c : chunks) {
    if (!c || c->count == 0 || c->size() == 0) return err(TrsChunksError::empty_chunk);
    if (prev && c->first_sample < prev->last_sample) return err(TrsChunksError::unsorted_chunks);
    if (c->last_sample < c->first_sample) return err(TrsChunksError::unsorted_chunks);
    prev = c.get();
    // The index numbers transitions by a running count and not by the chunk's own
    // first_transition: chunks of 3 and 5 entries get 0 and 3, and the total is 8.
    TrsChunkIndex idx{c->first_sample, c->last_sample, transitions};
    transitions += c->count;
    dir->append(std::move(c), idx);
  }
  auto s = std::make_shared<TrsStore>(Private{});
  s->dir_ = dir;
  s->writer_taken_.store(true);
  s->publish(dir, dir->size(), end_sample, transitions, level);  // version 1
  return s;
}

std::shared_ptr<TrsStore> TrsStore::sharing(const TrsSnapshot& snap) {
  auto s = std::make_shared<TrsStore>(Private{});
  // Nothing appends through this store: its writer is never handed out, and
  // the source's writer only appends past the snapshot's chunks.
  s->dir_ = snap.dir_ ? std::const_pointer_cast<ChunkDirectory>(snap.dir_) : std::make_shared<ChunkDirectory>();
  s->writer_taken_.store(true);
  // The count comes from the snapshot and not from the directory's size, because the source's
  // writer may have appended further chunks to the same directory since.
  s->publish(s->dir_, snap.dir_ ? snap.chunk_count() : 0, snap.end_sample, snap.transitions, snap.level);
  return s;
}

TrsWriter TrsStore::writer() {
  if (writer_taken_.exchange(true, std::memory_order_acq_rel))
    panic("TrsStore::writer() called twice — single-writer contract");
  return TrsWriter(shared_from_this());
}

void TrsStore::publish(std::shared_ptr<ChunkDirectory> dir, size_t count, int64_t end_sample,
                       uint64_t transitions, bool level) {
  store_words(std::move(dir), count, end_sample, transitions, level);
  version_.fetch_add(1, std::memory_order_acq_rel);
}

void TrsStore::store_words(std::shared_ptr<ChunkDirectory> dir, size_t count, int64_t end_sample,
                           uint64_t transitions, bool level) {
  if (dir != dir_) {
    // Readers load the directory as a raw pointer and then call shared_from_this() on it, so an
    // owner has to outlive that step; this list is that owner.
    retired_.push_back(std::move(dir_));
    dir_ = std::move(dir);
  }
  uint64_t s = seq_.load(std::memory_order_relaxed);
  // The odd value goes out ahead of the new words. Their release stores carry it along: a reader
  // that picked up one of them also sees the sequence changed when it checks again, and retries
  // rather than mix two publishes.
  seq_.store(s + 1, std::memory_order_relaxed);
  pub_dir_.store(dir_.get(), std::memory_order_release);
  pub_count_.store(count, std::memory_order_release);
  pub_end_.store(end_sample, std::memory_order_release);
  pub_transitions_.store(transitions, std::memory_order_release);
  pub_level_.store(level, std::memory_order_release);
  // Sequentially consistent, as are the reader's announcement and its first read of the sequence.
  // So either reclaim_retired() sees the reader announced, or that reader sees this value and
  // loads the new directory.
  seq_.store(s + 2, std::memory_order_seq_cst);
  if (!retired_.empty()) reclaim_retired();
}

void TrsStore::reclaim_retired() {
  // A reader announces itself before it reads the sequence; once none is
  // announced after the new directory is out, nobody can still reach the old.
  for (const auto& c : acquiring_)
    if (c.n.load(std::memory_order_seq_cst) != 0) return;
  retired_.clear();
}

namespace {
size_t reader_shard() {
  static std::atomic<size_t> next{0};
  // Threads are numbered once, on first use. Numbers wrap over kReaderShards, so threads can share
  // a shard, which is why it holds a count and not a flag.
  thread_local size_t shard = next.fetch_add(1, std::memory_order_relaxed);
  return shard;
}
}  // namespace

TrsSnapshot TrsStore::snapshot() const {
  auto& announced = acquiring_[reader_shard() % kReaderShards].n;
  announced.fetch_add(1, std::memory_order_seq_cst);
  const ChunkDirectory* dir;
  uint64_t count, transitions;
  int64_t end;
  bool level;
  for (;;) {
    uint64_t s1 = seq_.load(std::memory_order_seq_cst);
    if (s1 & 1) continue;
    dir = pub_dir_.load(std::memory_order_acquire);
    count = pub_count_.load(std::memory_order_acquire);
    end = pub_end_.load(std::memory_order_acquire);
    transitions = pub_transitions_.load(std::memory_order_acquire);
    level = pub_level_.load(std::memory_order_acquire);
    if (seq_.load(std::memory_order_acquire) == s1) break;
  }
  // The reference is taken while still announced. Withdrawing first would let the writer free the
  // directory between the load of its pointer and this line.
  auto held = dir->shared_from_this();
  announced.fetch_sub(1, std::memory_order_release);
  return TrsSnapshot(std::move(held), count, end, transitions, level);
}

// ---- writer

TrsWriter::TrsWriter(TrsStoreRef store)
    : store_(std::move(store)), dir_(store_->dir_) {}

void TrsWriter::start(bool initial_level) {
  open_ = true;
  open_first_ = 0;
  open_last_ = 0;
  open_first_transition_ = transitions_;
  // The initial level is stored as an entry at sample 0: offset 0, level in bit 1, no continuation
  // bit. It counts as a transition, so 30000 pushed changes make 30001.
  buf_[0] = initial_level ? 2 : 0;
  len_ = 1;
  transitions_ += 1;
  empty_ = false;
}

void TrsWriter::open_chunk(uint64_t sample) {
  open_ = true;
  open_first_ = sample;
  open_last_ = sample;
  open_first_transition_ = transitions_;
  len_ = 0;
}

void TrsWriter::push_run_wide(uint64_t base, const RunMask& mask, bool level) {
  for (uint32_t w = 0; w < kRunWords; w += 2) {
    push_wide_pair(base + 64 * w, mask[w], mask[w + 1], level);
    // `level` is the level of the next change, so it flips when the pair held an odd number of
    // them: after high, low, high the next is low.
    level = level != (((__builtin_popcountll(mask[w]) + __builtin_popcountll(mask[w + 1])) & 1) != 0);
  }
}

void TrsWriter::push_wide_pair(uint64_t base, uint64_t low, uint64_t high, bool level) {
  using Mask = unsigned __int128;
  Mask m = static_cast<Mask>(high) << 64 | low;
  while (m) {
    if (!open_) {
      // A chunk's first entry; the rest of the run counts from it.
      const auto k = static_cast<uint32_t>(low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high));
      push(base + k, level);
      level = !level;
      // Bit 0 now stands for the sample just pushed. With base 1000 and bits 3 and 5 set, 1003 is
      // pushed, base becomes 1003 and the remaining bit moves to 2, still sample 1005.
      m = (m >> k) & ~Mask{1};
      base += k;
    } else {
      // Runs that reach the seal: as many changes as stay short of it at a
      // time, on the fast paths, then the one that seals the chunk.
      const uint64_t off = base - open_first_;
      // The width has to hold for all 128 positions: offset 3968 still ends at 4095 and takes two
      // bytes at most. From 3969 to 4095 the pair straddles two widths; off - 4096 then wraps to a
      // huge number, the second test fails too, and the pair goes word by word.
      const uint32_t bytes = off < 4096 - 127 ? 2 : off - 4096 < (uint64_t{1} << 18) - 4096 - 127 ? 3 : 0;
      if (!bytes) {
        push_wide(base, low, level);
        push_wide(base + 64, high, level != ((__builtin_popcountll(low) & 1) != 0));
        return;
      }
      // How many entries of this width keep len_ below kSealBytes: 10 bytes short of the seal, (10
      // - 1) / 2 = 4 two-byte entries fit and leave 2 bytes. The first 64 samples of a chunk need
      // one byte each, so this may be fewer than would fit.
      const uint32_t room = (kSealBytes - 1 - len_) / bytes;
      const auto below = static_cast<uint32_t>(__builtin_popcountll(low));
      if (below + static_cast<uint32_t>(__builtin_popcountll(high)) <= room) {
        const uint64_t pair[2] = {low, high};
        fast_run<2>(base, pair, level);
        return;
      }
      // The run past its first `room` changes (at least one).
      const uint32_t take = std::max(room, 1u);
      uint64_t rest_low = low, rest_high = high;
      if (take <= below) {
        // Each step clears the lowest set bit: with low 10110 in binary and take 2, 10000 is left,
        // and the exclusive or below recovers 00110 as the first part.
        for (uint32_t i = take; i; --i) rest_low &= rest_low - 1;
      } else {
        rest_low = 0;
        for (uint32_t i = take - below; i; --i) rest_high &= rest_high - 1;
      }
      const Mask rest = static_cast<Mask>(rest_high) << 64 | rest_low;
      const Mask first = m ^ rest;
      if (room) {
        const uint64_t pair[2] = {static_cast<uint64_t>(first), static_cast<uint64_t>(first >> 64)};
        fast_run<2>(base, pair, level);
        level = level != ((room & 1) != 0);
      } else {
        push(base + (low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high)), level);
        level = !level;
      }
      m = rest;
    }
    low = static_cast<uint64_t>(m);
    high = static_cast<uint64_t>(m >> 64);
  }
}

void TrsWriter::push_wide(uint64_t base, uint64_t mask, bool first_level) {
  uint32_t lv = first_level ? 0x020202 : 0;  // the level bit of every byte
  while (mask) {
    const auto k0 = static_cast<uint32_t>(__builtin_ctzll(mask));
    const uint64_t first = base + k0 - open_first_;
    const uint64_t last = base + 63 - static_cast<uint32_t>(__builtin_clzll(mask)) - open_first_;
    // True when the whole mask needs three bytes per entry, as its first and last offsets lie in
    // 4096 to 262143.
    const bool three = first >= 4096 && last < (uint64_t{1} << 18);
    if (!open_ || (last >= 4096 && !three)) {
      // A chunk's first entry, or entries of more than one width beyond 64.
      push(base + k0, lv != 0);
      mask &= mask - 1;
      lv ^= 0x020202;
      continue;
    }
    uint8_t* out = buf_ + len_;
    uint8_t* const seal = buf_ + kSealBytes;
    uint32_t n = 0;
    uint64_t k = 0;
    if (three) {
      while (mask) {
        k = static_cast<uint64_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        const uint64_t o = base + k - open_first_;
        const auto groups = static_cast<uint32_t>((o & 63) | ((o >> 6) & 63) << 8 | (o >> 12) << 16);
        // Spreads the groups over three bytes and marks the first two as continued: offset 5000
        // with a high level gives 35, 59, 6. The copy relies on little-endian order to put the
        // lowest group first.
        const uint32_t e = groups << 2 | 0x0101 | lv;
        std::memcpy(out, &e,
                    4);  // the fourth byte lies past the entry, in the buffer's slack
        out += 3;
        ++n;
        lv ^= 0x020202;
        if (out >= seal) [[unlikely]]
          break;
      }
    } else {
      // One or two bytes: the chunk's first 64 samples, or up to the seal.
      while (mask) {
        k = static_cast<uint64_t>(__builtin_ctzll(mask));
        mask &= mask - 1;
        const auto o = static_cast<uint32_t>(base + k - open_first_);
        // Doubles as the continuation bit and the extra length: offset 70 at a low level gives 25,
        // 4 and moves on by 2, offset 5 gives 20 and moves on by 1.
        const uint32_t two = o >= 64;
        // The second byte is written either way; a one-byte entry leaves it
        // past the end, where the next entry or nothing at all goes.
        out[0] = static_cast<uint8_t>((o & 63) << 2 | (lv & 2) | two);
        out[1] = static_cast<uint8_t>((o >> 6) << 2 | (lv & 2));
        out += 1 + two;
        ++n;
        lv ^= 0x020202;
        if (out >= seal) [[unlikely]]
          break;
      }
    }
    len_ = static_cast<uint32_t>(out - buf_);
    open_last_ = end_sample_ = base + k;
    transitions_ += n;
    level_ = lv == 0;  // toggled once past the last entry
    // Sealing closes the chunk, so any changes left in the mask go through push() first, which
    // begins the next one.
    if (len_ >= kSealBytes) seal_chunk();
  }
}

void TrsWriter::hold_until(uint64_t sample, bool level) {
  level_ = level;
  // On an empty store the held level becomes the initial entry; otherwise no entry is written and
  // just the end moves.
  if (empty_) start(level);
  end_sample_ = sample;
}

void TrsWriter::seal_chunk() {
  // Without this, publishing twice with nothing new in between would append an empty chunk.
  if (!open_ || len_ == 0) return;
  auto chunk = TrsChunk::make(arena_, {buf_, len_}, open_first_, open_last_, open_first_transition_,
                              static_cast<uint32_t>(transitions_ - open_first_transition_));
  dir_->append(std::move(chunk), TrsChunkIndex{open_first_, open_last_, open_first_transition_});
  open_ = false;
  len_ = 0;
}

void TrsWriter::publish() {
  // Readers see sealed chunks only, so the open one is closed however short it is, and the next
  // change starts a new chunk.
  seal_chunk();
  store_->publish(dir_, dir_->size(), static_cast<int64_t>(end_sample_), transitions_, level_);
}

void TrsWriter::reset() {
  // The old directory is left as it is, because snapshots may still hold it. The arena is kept
  // too, so new chunks go on filling the current slab.
  dir_ = std::make_shared<ChunkDirectory>();
  open_ = false;
  len_ = 0;
  open_first_ = open_last_ = open_first_transition_ = 0;
  end_sample_ = 0;
  transitions_ = 0;
  level_ = false;
  empty_ = true;
  store_->publish(dir_, 0, 0, 0, false);
}

// ---- lists of stores

std::vector<TrsSnapshot> snapshot_all(std::span<const TrsStoreRef> stores) {
  std::vector<TrsSnapshot> out;
  out.reserve(stores.size());
  // Taken one after another: each snapshot is whole, but a writer may publish between two of them.
  for (const auto& s : stores) out.push_back(s->snapshot());
  return out;
}

std::vector<ChannelData> channels_with_data(std::span<const TrsStoreRef> stores) {
  std::vector<ChannelData> out;
  for (size_t i = 0; i < stores.size(); ++i) {
    auto snap = stores[i]->snapshot();
    // The index is the store's place in the input, so leaving out an empty store does not renumber
    // those after it.
    if (snap.end_sample > 0) out.push_back({i, std::move(snap)});
  }
  return out;
}

std::vector<StoreEnd> store_ends(std::span<const TrsStoreRef> stores, uint32_t first_channel) {
  std::vector<StoreEnd> out;
  out.reserve(stores.size());
  uint32_t ch = first_channel;
  // Empty stores stay in the list with end 0, which keeps the channel numbers consecutive.
  for (const auto& s : stores) out.push_back({std::max<int64_t>(s->snapshot().end_sample, 0), ch++});
  return out;
}

namespace {
// Copies no chunks: the duplicate shares the directory and stays at the snapshot's count while the
// source moves on.
TrsStoreRef duplicate(const TrsStoreRef& store) { return TrsStore::sharing(store->snapshot()); }
}  // namespace

std::vector<TrsStoreRef> duplicate_stores(std::span<const TrsStoreRef> stores) {
  std::vector<TrsStoreRef> out;
  out.reserve(stores.size());
  for (const auto& s : stores) out.push_back(duplicate(s));
  return out;
}

std::vector<std::pair<size_t, TrsStoreRef>> duplicate_stores_indexed(
    std::span<const std::pair<size_t, TrsStoreRef>> stores) {
  std::vector<std::pair<size_t, TrsStoreRef>> out;
  out.reserve(stores.size());
  for (const auto& [i, s] : stores) out.emplace_back(i, duplicate(s));
  return out;
}

}  // namespace quarvel
