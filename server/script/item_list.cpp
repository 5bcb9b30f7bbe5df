#include "script/item_list.h"

#include <algorithm>

namespace quarvel::script {

namespace {
bool start_less(const DecItem& a, int64_t s) { return a.start < s; }
bool less_start(int64_t s, const DecItem& a) { return s < a.start; }
}  // namespace

void ItemList::insert(DecItem item) {
  const int64_t s = item.start;
  if (blocks_.empty() || s >= blocks_.back().back().start) {
    if (blocks_.empty() || blocks_.back().size() >= kBlock) {
      blocks_.emplace_back().reserve(kBlock);
      stale_from_ = std::min(stale_from_, blocks_.size() - 1);
    }
    blocks_.back().push_back(std::move(item));
    ++size_;
    return;
  }
  // The first block holding an item that starts after s takes it, after
  // every item with the same start.
  auto b = std::upper_bound(blocks_.begin(), blocks_.end(), s,
                            [](int64_t v, const std::vector<DecItem>& blk) { return v < blk.back().start; });
  auto& blk = *b;
  auto at = std::upper_bound(blk.begin(), blk.end(), s, less_start);
  blk.insert(at, std::move(item));
  ++size_;
  const size_t bi = static_cast<size_t>(b - blocks_.begin());
  if (blk.size() >= 2 * kBlock) {
    std::vector<DecItem> tail(std::make_move_iterator(blk.begin() + kBlock), std::make_move_iterator(blk.end()));
    blk.resize(kBlock);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(bi) + 1, std::move(tail));
  }
  stale_from_ = std::min(stale_from_, bi + 1);
}

void ItemList::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  offsets_.clear();
  size_ = 0;
  stale_from_ = 0;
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
                            [](const std::vector<DecItem>& blk, int64_t v) { return blk.back().start < v; });
  if (b == blocks_.end()) return size_;
  refresh_offsets();
  const size_t bi = static_cast<size_t>(b - blocks_.begin());
  auto in = std::lower_bound(b->begin(), b->end(), start, start_less);
  return offsets_[bi] + static_cast<size_t>(in - b->begin());
}

}  // namespace quarvel::script
