#include "script/item_list.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace quarvel::script {

// What the records of one list point to, and the memory of its blocks; it
// lives as long as the list or a snapshot still reads it (each block keeps
// it), and a clear starts a new one.
struct ItemArena {
  explicit ItemArena(engine::MemoryBudget& budget) : account(budget) {}
  // First: the pool and the pages below give back to it as they go. Only the
  // list's writer charges it, and it is reset when the arena goes.
  OutputAccount account;
  // Blocks go back from whichever thread drops the last snapshot of them.
  std::mutex pool_lock;
  BlockPool pool{sizeof(ItemBlock), account};

  // Append-only pages of texts and extras; nothing moves once stored.
  static constexpr size_t kTextPage = 256 * 1024;
  std::vector<std::unique_ptr<char[]>> text_pages;
  size_t text_used = kTextPage;  // in the last page
};

namespace {
using Record = ItemBlocks::Record;
bool start_less(const Record& a, int64_t s) { return a.start < s; }
bool less_start(int64_t s, const Record& a) { return s < a.start; }
constexpr char kEmptyText[1] = {};  // an item whose one text is empty
static_assert(sizeof(ItemBlock) <= 64 * 1024);
}  // namespace

DecItem ItemBlocks::Record::item() const {
  DecItem d;
  d.start = start;
  d.end = end;
  d.channel = channel;
  d.emphasis = emphasis;
  if (extra) {
    const auto* e = static_cast<const Extra*>(data);
    d.points.assign(e->points(), e->points() + e->point_count);
    d.content.reserve(e->contents);
    const char* c = e->chars();
    for (uint32_t i = 0; i < e->contents; ++i) {
      d.content.emplace_back(c, e->lengths()[i]);
      c += e->lengths()[i];
    }
  } else if (data) {
    d.content.emplace_back(static_cast<const char*>(data), text_len);
  }
  return d;
}

void ItemBlocks::refresh_offsets() const {
  if (stale_from_ >= blocks_.size() && offsets_.size() == blocks_.size()) return;
  offsets_.resize(blocks_.size());
  size_t b = std::min(stale_from_, blocks_.size());
  size_t acc = b == 0 ? 0 : offsets_[b - 1] + blocks_[b - 1]->size;
  for (; b < blocks_.size(); ++b) {
    offsets_[b] = acc;
    acc += blocks_[b]->size;
  }
  stale_from_ = blocks_.size();
}

ItemBlocks::Cursor ItemBlocks::cursor_at(size_t index) const {
  if (index >= size_) return {blocks_.size(), 0};
  refresh_offsets();
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), index);
  const size_t b = static_cast<size_t>(it - offsets_.begin()) - 1;
  return {b, index - offsets_[b]};
}

size_t ItemBlocks::count_before(int64_t start) const {
  // The first block whose last item starts at or after `start`.
  auto b = std::lower_bound(blocks_.begin(), blocks_.end(), start,
                            [](const auto& blk, int64_t v) { return blk->last_start() < v; });
  if (b == blocks_.end()) return size_;
  refresh_offsets();
  const size_t bi = static_cast<size_t>(b - blocks_.begin());
  const Record* first = (*b)->records();
  const Record* in = std::lower_bound(first, first + (*b)->size, start, start_less);
  return offsets_[bi] + static_cast<size_t>(in - first);
}

ItemList::ItemList() : ItemList(engine::MemoryBudget::server()) {}
ItemList::ItemList(engine::MemoryBudget& budget) : budget_(&budget), arena_(std::make_shared<ItemArena>(budget)) {}

size_t ItemList::bytes() const { return arena_->account.used(); }
ItemList::~ItemList() = default;

char* ItemList::keep(size_t n) {
  ItemArena& a = *arena_;
  if (n > ItemArena::kTextPage / 4) {
    // A long piece gets a page of its own, before the open one.
    a.text_pages.reserve(a.text_pages.size() + 1);
    a.account.charge(n);
    auto page = std::make_unique_for_overwrite<char[]>(n);
    char* p = page.get();
    a.text_pages.insert(a.text_pages.empty() ? a.text_pages.end() : a.text_pages.end() - 1, std::move(page));
    return p;
  }
  size_t at = (a.text_used + 7) & ~size_t{7};
  if (at + n > ItemArena::kTextPage) {
    a.text_pages.reserve(a.text_pages.size() + 1);
    a.account.charge(ItemArena::kTextPage);
    a.text_pages.push_back(std::make_unique_for_overwrite<char[]>(ItemArena::kTextPage));
    at = 0;
  }
  a.text_used = at + n;
  return a.text_pages.back().get() + at;
}

const char* ItemList::keep_text(std::string_view s) {
  if (s.empty()) return kEmptyText;
  ItemArena& a = *arena_;
  if (s.size() <= ItemArena::kTextPage / 4 && a.text_used + s.size() <= ItemArena::kTextPage) {
    // Texts need no alignment: packed as they come.
    char* p = a.text_pages.back().get() + a.text_used;
    std::memcpy(p, s.data(), s.size());
    a.text_used += s.size();
    return p;
  }
  char* p = keep(s.size());
  std::memcpy(p, s.data(), s.size());
  return p;
}

template <class Item>
ItemList::Record ItemList::record_of(Item&& item) {
  Record r;
  r.start = item.start;
  r.end = item.end;
  r.channel = item.channel;
  r.emphasis = item.emphasis;
  if (item.content.size() <= 1 && item.points.empty() && (item.content.empty() || item.content[0].size() <= UINT32_MAX)) {
    if (!item.content.empty()) {
      r.data = keep_text(item.content[0]);
      r.text_len = static_cast<uint32_t>(item.content[0].size());
    }
    return r;
  }
  size_t chars = 0;
  for (const auto& c : item.content) chars += c.size();
  char* mem = keep(Extra::bytes(item.content.size(), item.points.size(), chars));
  auto* e = new (mem) Extra;
  e->contents = static_cast<uint32_t>(item.content.size());
  e->point_count = static_cast<uint32_t>(item.points.size());
  if (!item.points.empty())
    std::memcpy(const_cast<ItemPoint*>(e->points()), item.points.data(), item.points.size() * sizeof(ItemPoint));
  auto* lengths = const_cast<uint64_t*>(e->lengths());
  char* c = const_cast<char*>(e->chars());
  for (size_t i = 0; i < item.content.size(); ++i) {
    lengths[i] = item.content[i].size();
    if (lengths[i]) std::memcpy(c, item.content[i].data(), lengths[i]);
    c += lengths[i];
  }
  r.data = e;
  r.extra = 1;
  return r;
}

std::shared_ptr<ItemBlock> ItemList::new_block() {
  void* mem;
  {
    std::lock_guard g(arena_->pool_lock);
    mem = arena_->pool.take();
  }
  auto* b = new (mem) ItemBlock;
  b->generation = generation_;
  // The block keeps its arena: its records point into it, and its memory goes back to it.
  return std::shared_ptr<ItemBlock>(b, [arena = arena_](ItemBlock* p) {
    p->~ItemBlock();
    std::lock_guard g(arena->pool_lock);
    arena->pool.give(p);
  });
}

// Block b as one that may be changed: a sealed block is replaced by a copy.
ItemBlock& ItemList::writable(size_t b) {
  if (blocks_[b]->generation != generation_) {
    auto copy = new_block();
    copy->size = blocks_[b]->size;
    std::memcpy(copy->records(), blocks_[b]->records(), copy->size * sizeof(Record));
    blocks_[b] = std::move(copy);
  }
  return *blocks_[b];
}

void ItemList::insert(DecItem&& item) { insert_record(record_of(std::move(item))); }
void ItemList::insert(const DecItem& item) { insert_record(record_of(item)); }

void ItemList::insert_record(Record r) {
  const int64_t s = r.start;
  if (blocks_.empty() || s >= blocks_.back()->last_start()) {
    if (blocks_.empty() || blocks_.back()->size == ItemBlock::kCapacity) {
      blocks_.push_back(new_block());
      stale_from_ = std::min(stale_from_, blocks_.size() - 1);
    }
    ItemBlock& last = writable(blocks_.size() - 1);
    last.records()[last.size++] = r;
    ++size_;
    return;
  }
  // The first block holding an item that starts after s takes it, after
  // every item with the same start.
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), s,
                             [](int64_t v, const auto& blk) { return v < blk->last_start(); });
  size_t bi = static_cast<size_t>(it - blocks_.begin());
  // Offsets stay right up to block bi, which keeps its place.
  stale_from_ = std::min(stale_from_, bi + 1);
  if (blocks_[bi]->size == ItemBlock::kCapacity) {
    // A full block splits in two new ones, its first kBlock items in the first.
    auto head = new_block();
    auto tail = new_block();
    const ItemBlock& full = *blocks_[bi];
    head->size = kBlock;
    tail->size = full.size - kBlock;
    std::memcpy(head->records(), full.records(), head->size * sizeof(Record));
    std::memcpy(tail->records(), full.records() + kBlock, tail->size * sizeof(Record));
    const bool later = s >= head->last_start();
    blocks_[bi] = std::move(head);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi) + 1, std::move(tail));
    if (later) ++bi;
  }
  ItemBlock& blk = writable(bi);
  Record* first = blk.records();
  Record* at = std::upper_bound(first, first + blk.size, s, less_start);
  std::memmove(at + 1, at, static_cast<size_t>(first + blk.size - at) * sizeof(Record));
  *at = r;
  ++blk.size;
  ++size_;
}

void ItemList::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  offsets_.clear();
  size_ = 0;
  stale_from_ = 0;
  arena_ = std::make_shared<ItemArena>(*budget_);
}

ItemSnapshot ItemList::snapshot() const {
  refresh_offsets();
  ItemSnapshot snap;
  snap.blocks_ = blocks_;
  snap.offsets_ = offsets_;
  snap.stale_from_ = stale_from_;
  snap.size_ = size_;
  snap.arena_ = arena_;
  ++generation_;
  return snap;
}

}  // namespace quarvel::script
