#include "script/item_list.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quarvel::script {

namespace {
bool start_less(const ItemList::Record& a, int64_t s) { return a.start < s; }
bool less_start(int64_t s, const ItemList::Record& a) { return s < a.start; }
constexpr char kEmptyText[1] = {};  // an item whose one text is empty
}  // namespace

DecItem ItemList::Record::item() const {
  DecItem d;
  d.start = start;
  d.end = end;
  d.channel = channel;
  d.emphasis = emphasis;
  if (extra) {
    const auto* e = static_cast<const Extra*>(data);
    d.content = e->content;
    d.points = e->points;
  } else if (data) {
    d.content.emplace_back(static_cast<const char*>(data), text_len);
  }
  return d;
}

const char* ItemList::keep_text(std::string_view s) {
  if (s.empty()) return kEmptyText;
  if (s.size() > kTextPage / 4) {
    // A long text gets a page of its own, before the open one.
    text_pages_.reserve(text_pages_.size() + 1);
    account_.charge(s.size());
    auto page = std::make_unique_for_overwrite<char[]>(s.size());
    std::memcpy(page.get(), s.data(), s.size());
    const char* p = page.get();
    text_pages_.insert(text_pages_.empty() ? text_pages_.end() : text_pages_.end() - 1, std::move(page));
    return p;
  }
  if (text_used_ + s.size() > kTextPage) {
    text_pages_.reserve(text_pages_.size() + 1);
    account_.charge(kTextPage);
    text_pages_.push_back(std::make_unique_for_overwrite<char[]>(kTextPage));
    text_used_ = 0;
  }
  char* p = text_pages_.back().get() + text_used_;
  std::memcpy(p, s.data(), s.size());
  text_used_ += s.size();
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
  size_t bytes = sizeof(Extra) + item.content.size() * sizeof(std::string) + item.points.size() * sizeof(ItemPoint);
  for (const auto& c : item.content) bytes += c.size();
  extras_.reserve(extras_.size() + 1);
  account_.charge(bytes);
  extras_.push_back(std::make_unique<Extra>(Extra{std::forward<Item>(item).content, std::forward<Item>(item).points}));
  r.data = extras_.back().get();
  r.extra = 1;
  return r;
}

void ItemList::insert(DecItem&& item) { insert_record(record_of(std::move(item))); }
void ItemList::insert(const DecItem& item) { insert_record(record_of(item)); }

void ItemList::insert_record(Record r) {
  const int64_t s = r.start;
  if (blocks_.empty() || s >= blocks_.back().back().start) {
    if (blocks_.empty() || blocks_.back().size() >= kBlock) {
      Block fresh{PoolAllocator<Record>(&pool_)};
      fresh.reserve(kBlock);
      blocks_.push_back(std::move(fresh));
      stale_from_ = std::min(stale_from_, blocks_.size() - 1);
    }
    blocks_.back().push_back(r);
    ++size_;
    return;
  }
  // The first block holding an item that starts after s takes it, after
  // every item with the same start.
  auto b = std::upper_bound(blocks_.begin(), blocks_.end(), s,
                            [](int64_t v, const Block& blk) { return v < blk.back().start; });
  auto& blk = *b;
  auto at = std::upper_bound(blk.begin(), blk.end(), s, less_start);
  blk.insert(at, r);
  ++size_;
  const size_t bi = static_cast<size_t>(b - blocks_.begin());
  stale_from_ = std::min(stale_from_, bi + 1);
  if (blk.size() >= 2 * kBlock) {
    // The item is in: a split the budget refuses leaves the block whole and
    // long, and the next insert into it tries again.
    try {
      Block tail(blk.begin() + kBlock, blk.end(), PoolAllocator<Record>(&pool_));
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi) + 1, std::move(tail));
      blocks_[bi].resize(kBlock);
    } catch (const std::bad_alloc&) {
    }
  }
}

void ItemList::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  pool_.release();
  offsets_.clear();
  size_ = 0;
  stale_from_ = 0;
  text_pages_.clear();
  text_pages_.shrink_to_fit();
  text_used_ = kTextPage;
  extras_.clear();
  extras_.shrink_to_fit();
  account_.reset();
}

void ItemList::refresh_offsets() const {
  if (stale_from_ >= blocks_.size() && offsets_.size() == blocks_.size()) return;
  offsets_.resize(blocks_.size());
  size_t b = std::min(stale_from_, blocks_.size());
  size_t acc = b == 0 ? 0 : offsets_[b - 1] + blocks_[b - 1].size();
  for (; b < blocks_.size(); ++b) {
    offsets_[b] = acc;
    acc += blocks_[b].size();
  }
  stale_from_ = blocks_.size();
}

ItemList::Cursor ItemList::cursor_at(size_t index) const {
  if (index >= size_) return {blocks_.size(), 0};
  refresh_offsets();
  auto it = std::upper_bound(offsets_.begin(), offsets_.end(), index);
  const size_t b = static_cast<size_t>(it - offsets_.begin()) - 1;
  return {b, index - offsets_[b]};
}

size_t ItemList::count_before(int64_t start) const {
  // The first block whose last item starts at or after `start`.
  auto b = std::lower_bound(blocks_.begin(), blocks_.end(), start,
                            [](const Block& blk, int64_t v) { return blk.back().start < v; });
  if (b == blocks_.end()) return size_;
  refresh_offsets();
  const size_t bi = static_cast<size_t>(b - blocks_.begin());
  auto in = std::lower_bound(b->begin(), b->end(), start, start_less);
  return offsets_[bi] + static_cast<size_t>(in - b->begin());
}

}  // namespace quarvel::script
