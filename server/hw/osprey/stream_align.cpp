#include "hw/osprey/stream_align.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {
namespace {

bool is_control(const uint8_t* w) { return word_kind(w) != WordKind::data; }

GridCandidate count_from(std::span<const uint8_t> buffer, size_t offset) {
  GridCandidate c{offset, 0, 0};
  for (size_t at = offset; at + kStreamWord <= buffer.size(); at += kStreamWord) {
    const uint8_t* w = buffer.data() + at;
    if (!plausible_word(w))
      ++c.implausible;
    else if (is_control(w))
      ++c.control;
  }
  return c;
}

bool plausible_control(const uint8_t* w) { return is_control(w) && plausible_word(w); }

// The 4-byte groups (from the buffer's start) that are all zero.
size_t zero_quads(std::span<const uint8_t> buffer) {
  // Counted in 32 bits with a fixed trip count, so that it is vectorised.
  const uint8_t* b = buffer.data();
  const size_t quads = buffer.size() / 4;
  uint32_t n = 0;
  for (size_t i = 0; i < quads; ++i) {
    uint32_t q;
    std::memcpy(&q, b + 4 * i, 4);
    n += q == 0;
  }
  return n;
}

// Whether any offset could hold `minimum` plausible control words: their
// last byte is 0x40, 0x80 or 0xC0, so one pass over the bytes tells when no
// proof is possible and the 16 candidate scans can be skipped.
bool proof_possible(std::span<const uint8_t> buffer, size_t minimum) {
  if (buffer.size() < kStreamWord) return false;
  // Bytes 3..14 of a plausible control word are zero, a run that holds two
  // whole 4-byte groups; words of one offset never share them. Dense data
  // has few zero groups, so this cheaper count rules most chunks out.
  if (zero_quads(buffer) < 2 * std::max<size_t>(minimum, 3)) return false;
  // A plausible control word at p has byte p+15 of 0x40, 0x80 or 0xC0 and
  // bytes p+3, p+13 and p+14 zero. Counted per offset p mod 16 a row of 16
  // start positions at a time, which the compiler does in vector registers.
  std::array<uint32_t, kStreamWord> column{};
  const uint8_t* b = buffer.data();
  const size_t starts = buffer.size() - kStreamWord + 1;
  const size_t rows = starts / kStreamWord;
  auto marked = [](uint8_t end, uint8_t x3, uint8_t x13, uint8_t x14) {
    return static_cast<uint32_t>(((end & 0x3F) == 0) & (end != 0) & ((x3 | x13 | x14) == 0));
  };
  // Byte counters (a chunk has 128 rows), added up every 255 rows: the
  // vector registers then hold all 16 columns at once.
  for (size_t r0 = 0; r0 < rows; r0 += 255) {
    std::array<uint8_t, kStreamWord> part{};
    for (size_t r = r0; r < std::min(rows, r0 + 255); ++r) {
      const uint8_t* p = b + r * kStreamWord;
      for (size_t j = 0; j < kStreamWord; ++j)
        part[j] = static_cast<uint8_t>(part[j] + marked(p[j + 15], p[j + 3], p[j + 13], p[j + 14]));
    }
    for (size_t j = 0; j < kStreamWord; ++j) column[j] += part[j];
  }
  for (size_t q = rows * kStreamWord; q < starts; ++q) column[q % kStreamWord] += marked(b[q + 15], b[q + 3], b[q + 13], b[q + 14]);
  return *std::max_element(column.begin(), column.end()) >= std::max<size_t>(minimum, 3);
}

// Whether the whole words from `offset` hold at most `most` implausible ones.
bool at_most_implausible(std::span<const uint8_t> buffer, size_t offset, size_t most) {
  size_t n = 0;
  for (size_t at = offset; at + kStreamWord <= buffer.size(); at += kStreamWord)
    if (!plausible_word(buffer.data() + at) && ++n > most) return false;
  return true;
}

}  // namespace

std::vector<GridCandidate> grid_candidates(std::span<const uint8_t> buffer, size_t first, size_t end) {
  std::vector<GridCandidate> out;
  for (size_t offset = first; offset < end; ++offset) {
    const GridCandidate c = count_from(buffer, offset);
    if (c.implausible < 3) out.push_back(c);
  }
  return out;
}

std::optional<GridCandidate> prove_grid(std::span<const uint8_t> buffer, size_t minimum) {
  if (!proof_possible(buffer, minimum)) return std::nullopt;
  std::vector<GridCandidate> c = grid_candidates(buffer, 0, kStreamWord);
  std::stable_sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.control > b.control; });
  if (c.empty() || c[0].control < std::max<size_t>(minimum, 3)) return std::nullopt;
  if (c.size() > 1 && c[0].control <= 2 * c[1].control) return std::nullopt;
  return c[0];
}

std::vector<size_t> plausible_offsets_4(std::span<const uint8_t> buffer) {
  std::vector<size_t> out;
  for (size_t offset = 0; offset < kStreamWord; offset += 4)
    if (at_most_implausible(buffer, offset, 2)) out.push_back(offset);
  return out;
}

GridCut GridTracker::cut_to_grid(std::span<const uint8_t> chunk, size_t offset, const char* method,
                                 size_t impossible, size_t proofs, const std::string& detail, bool realign) {
  GridCut cut;
  for (size_t at = 0; at + kStreamWord <= chunk.size(); at += kStreamWord)
    if (plausible_control(chunk.data() + at)) cut.end = at + kStreamWord;
  cut.resume = offset + cut.end;
  size_t at = cut.end + (offset + kStreamWord - cut.end % kStreamWord) % kStreamWord;
  for (; at + kStreamWord <= chunk.size(); at += kStreamWord)
    if (plausible_control(chunk.data() + at)) {
      cut.resume = at;
      break;
    }
  orphans_ += cut.resume - cut.end;
  ++resyncs_;
  last_line_ = fmt::format(
      "osprey grp{}: {} by {} — current grid: {} impossible, {} proof(s); +{} {}. Cut at {} B into the block, "
      "resuming at {} B - {} orphan byte(s) discarded (issue #15)",
      group_, realign ? "re-aligned" : "aligned", method, impossible, proofs, offset, detail, cut.end, cut.resume,
      cut.resume - cut.end);
  log_info("{}", last_line_);
  return cut;
}

std::optional<GridCut> GridTracker::check_chunk(std::span<const uint8_t> chunk) {
  if (!checking_) {
    proven_ = true;
    return std::nullopt;
  }
  // Mostly data words: no word with a control kind means none implausible.
  const size_t words = chunk.size() / kStreamWord;
  const uint8_t* ends = chunk.data() + kStreamWord - 1;
  std::array<uint8_t, 4> part{};
  size_t i = 0;
  for (; i + 4 <= words; i += 4)
    for (size_t k = 0; k < 4; ++k) part[k] |= ends[(i + k) * kStreamWord];
  uint8_t kinds = part[0] | part[1] | part[2] | part[3];
  for (; i < words; ++i) kinds |= ends[i * kStreamWord];
  const GridCandidate here = (kinds & 0xC0) ? count_from(chunk, 0) : GridCandidate{};
  if (proven_ && here.implausible <= 2 && here.control > 0) return std::nullopt;
  if (const auto proof = prove_grid(chunk, 8)) {
    if (proof->offset == 0) {
      proven_ = true;
      return std::nullopt;
    }
    if (here.control >= proof->control) return std::nullopt;
    const bool realign = proven_;
    proven_ = true;
    return cut_to_grid(chunk, proof->offset, "PROOF", here.implausible, here.control,
                       fmt::format("proves {}", proof->control), realign);
  }
  // Offset 0 is among the plausible ones whenever the chunk as read is.
  if (here.control > 0 || here.implausible <= 2) return std::nullopt;
  const std::vector<size_t> left = plausible_offsets_4(chunk);
  if (left.size() != 1 || left[0] == 0) return std::nullopt;
  return cut_to_grid(chunk, left[0], "ELIMINATION", here.implausible, 0, "is the only plausible one", proven_);
}

std::optional<GridCut> GridTracker::check_flush(std::span<const uint8_t> staged) {
  const auto proof = prove_grid(staged, 8);
  if (!proof) return std::nullopt;
  if (proof->offset == 0) {
    proven_ = true;
    return std::nullopt;
  }
  const GridCandidate here = count_from(staged, 0);
  proven_ = true;
  return cut_to_grid(staged, proof->offset, "PROOF", here.implausible, here.control,
                     fmt::format("proves {} (flush)", proof->control), true);
}

}  // namespace quarvel::hw::osprey
