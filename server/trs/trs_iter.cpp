/*
 * Carries the cursor over what the header's in-place steps leave: chunk ends, empty chunks, longer
 * entries, batches and seeks. A position is a chunk number and a byte offset in that chunk, and
 * cur_ caches the chunk for the fast paths. After chunk_ changes, sync_chunk() brings cur_ into
 * line; with a stale cur_ the next step would apply the new offset to the old chunk's bytes.
 */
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

bool TrsIter::advance_rest(uint64_t& sample, bool& level) {
  // A three-byte entry with a byte after it, decoded in place as next() does.
  if (cur_ && pos_ + 3 < cur_->size()) {
    const uint8_t* p = cur_->begin() + pos_;
    if ((p[0] & 1) && (p[1] & 1) && !(p[2] & 1)) {
      // Each byte holds six offset bits, lowest group first: bytes 33, 57 and 4 carry 8, 14 and 1,
      // so the offset is 8 + 14 * 64 + 1 * 4096 = 5000.
      sample = cur_->first_sample + ((p[0] >> 2) | (uint64_t{p[1]} >> 2 << 6) | (uint64_t{p[2]} >> 2 << 12));
      level = (p[2] & 2) != 0;
      pos_ += 3;
      return true;
    }
  }
  auto t = next_slow();
  if (!t) return false;
  sample = t->sample;
  level = t->level;
  return true;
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
  // Moves on to the next chunk that has bytes right away, so the following call finds cur_ there
  // and can use the in-place path again.
  skip_empty_forward();
  sync_chunk();
  t.last = at_end();
  return t;
}

std::optional<Transition> TrsIter::prev_slow() {
  size_t n = snap_.chunk_count();
  if (n == 0) return std::nullopt;
  // Asked before the cursor moves: the entry stepped over is the last one if the step began at the
  // end.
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
  // The scan goes back while the byte before has its continuation bit set: for an entry of bytes
  // 33, 57, 4 at the chunk's start and pos_ 3, start goes from 2 to 1 to 0.
  uint32_t start = pos_ - 1;  // the entry's last byte
  while (start > 0 && (bytes[start - 1] & 1)) --start;
  auto e = decode_entry(bytes + start, c.end());
  pos_ = start;
  return Transition{c.first_sample + e.offset, e.level, chunk_ == 0 && start == 0, was_end};
}

size_t TrsIter::read_edges(uint64_t end, uint64_t* samples, bool* levels, size_t max) {
  size_t n = 0;
  const size_t chunks = snap_.chunk_count();
  while (chunk_ < chunks) {
    const TrsChunk& c = snap_.chunk(chunk_);
    const uint8_t* bytes = c.begin();
    const uint32_t size = c.size();
    uint32_t pos = pos_;
    if (chunk_ == 0 && pos == 0 && size > 0) {
      const uint32_t len = decode_entry(bytes, bytes + size).length;
      pos = len == 0 ? size : len;
    }
    const uint64_t base = c.first_sample;
    for (; pos < size; ++n) {
      const uint8_t b = bytes[pos];
      uint64_t offset = b >> 2;
      bool level = (b & 2) != 0;
      uint32_t len = 1;
      if (b & 1) {
        if (pos + 1 < size && !(bytes[pos + 1] & 1)) {  // two bytes, the usual longer entry
          offset |= uint64_t{bytes[pos + 1]} >> 2 << 6;
          level = (bytes[pos + 1] & 2) != 0;
          len = 2;
        } else {
          const auto e = decode_entry(bytes + pos, bytes + size);
          if (e.length == 0) {  // cut off: nothing more in this chunk
            pos = size;
            break;
          }
          offset = e.offset;
          level = e.level;
          len = e.length;
        }
      }
      // Tested before the entry is stored or pos moves past it, so an entry beyond `max` or at or
      // after `end` stays unread for the next call.
      if (n == max || base + offset >= end) {
        pos_ = pos;
        sync_chunk();
        return n;
      }
      samples[n] = base + offset;
      levels[n] = level;
      pos += len;
    }
    pos_ = pos;
    if (chunk_ + 1 == chunks) break;  // stay at the end of the last chunk
    ++chunk_;
    pos_ = 0;
  }
  sync_chunk();
  return n;
}

void TrsIter::seek(int64_t target) {
  size_t n = snap_.chunk_count();
  chunk_ = 0;
  pos_ = 0;
  sync_chunk();
  if (n == 0 || target <= 0) return;
  const auto t = static_cast<uint64_t>(target);
  // The search finds the first chunk ending at or after t, and the scan below looks for the entry
  // inside it. With entries at 10 and 20, target 15 stops before 20: next() gives 20, prev() gives
  // 10.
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
