#include "trs/trs_iter.h"

#include "trs/entry.h"

namespace quarvel {

bool TrsIter::at_end() const {
  size_t n = snap_.chunk_count();
  if (n == 0) return true;
  if (chunk_ >= n) return true;
  if (pos_ < snap_.chunk(chunk_).size()) return false;
  // At the end of a chunk: the end unless a later chunk has bytes.
  for (size_t c = chunk_ + 1; c < n; ++c)
    if (snap_.chunk(c).size() > 0) return false;
  return true;
}

void TrsIter::skip_empty_forward() {
  size_t n = snap_.chunk_count();
  while (chunk_ + 1 < n && pos_ >= snap_.chunk(chunk_).size()) {
    size_t c = chunk_ + 1;
    while (c + 1 < n && snap_.chunk(c).size() == 0) ++c;
    if (snap_.chunk(c).size() == 0) return;  // only empty chunks remain: stay at the end
    chunk_ = c;
    pos_ = 0;
  }
}

std::optional<Transition> TrsIter::next_slow() {
  skip_empty_forward();
  sync_chunk();
  if (at_end()) return std::nullopt;
  const TrsChunk& c = snap_.chunk(chunk_);
  const bool initial = chunk_ == 0 && pos_ == 0;
  auto e = decode_entry(c.begin() + pos_, c.end());
  pos_ += e.length;
  Transition t{c.first_sample + e.offset, e.level, initial, false};
  skip_empty_forward();
  sync_chunk();
  t.last = at_end();
  return t;
}

std::optional<Transition> TrsIter::prev_slow() {
  size_t n = snap_.chunk_count();
  if (n == 0) return std::nullopt;
  const bool was_end = at_end();
  // Step back over chunk starts (and empty chunks) to the end of an earlier chunk.
  while (pos_ == 0) {
    if (chunk_ == 0) return std::nullopt;
    --chunk_;
    pos_ = snap_.chunk(chunk_).size();
  }
  sync_chunk();
  const TrsChunk& c = snap_.chunk(chunk_);
  const uint8_t* bytes = c.begin();
  uint32_t start = pos_ - 1;  // the entry's last byte
  while (start > 0 && (bytes[start - 1] & 1)) --start;
  auto e = decode_entry(bytes + start, c.end());
  pos_ = start;
  return Transition{c.first_sample + e.offset, e.level, chunk_ == 0 && start == 0, was_end};
}

void TrsIter::seek(int64_t target) {
  size_t n = snap_.chunk_count();
  chunk_ = 0;
  pos_ = 0;
  sync_chunk();
  if (n == 0 || target <= 0) return;
  const auto t = static_cast<uint64_t>(target);
  size_t c = snap_.chunks_ending_below(t);
  if (c == n) {
    chunk_ = n - 1;
    pos_ = snap_.chunk(chunk_).size();
    sync_chunk();
    return;
  }
  for (; c < n; ++c) {
    const TrsChunk& ch = snap_.chunk(c);
    uint32_t p = 0;
    while (p < ch.size()) {
      auto e = decode_entry(ch.begin() + p, ch.end());
      if (ch.first_sample + e.offset >= t) {
        chunk_ = c;
        pos_ = p;
        sync_chunk();
        return;
      }
      p += e.length;
    }
  }
  chunk_ = n - 1;
  pos_ = snap_.chunk(chunk_).size();
  sync_chunk();
}

}  // namespace quarvel
