/*
 * Watches a raw Osprey stream for lost bytes. Reads of any size are cut into fixed chunks, and for
 * each chunk the position of the 16-byte word grid is proved and compared with the last one known.
 * When it has moved, a report narrows down where the bytes went missing, using the previous chunk,
 * the current one and a short history of reads. Reports go to the log and are kept as lines; after
 * kMaxReports of them the class ignores its input.
 */
#include "hw/osprey/align_diagnostics.h"

#include <fmt/format.h>

#include "core/log.h"
#include "hw/osprey/stream_align.h"
#include "hw/osprey/stream_decoder.h"

namespace quarvel::hw::osprey {
namespace {

// Data words do not count as evidence of the grid, however plausible they look.
bool verifiable(const uint8_t* w) { return word_kind(w) != WordKind::data && plausible_word(w); }

}  // namespace

// Sixteen bytes a row with absolute stream offsets; the last row may be shorter, and an empty span
// gives no rows.
std::vector<std::string> hex_rows(const std::string& label, uint64_t offset, std::span<const uint8_t> bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    std::string row = fmt::format("{} @{:>10} B:", label, offset + at);
    for (size_t i = at; i < std::min(at + 16, bytes.size()); ++i) row += fmt::format(" {:02x}", bytes[i]);
    out.push_back(std::move(row));
  }
  return out;
}

void AlignDiagnostics::line(std::string text) {
  // Logged before the move, which would leave nothing to print.
  log_info("{}", text);
  lines_.push_back(std::move(text));
}

void AlignDiagnostics::record_read(std::span<const uint8_t> bytes) {
  if (reports_ >= kMaxReports) return;
  // Takes the offset before total_ grows, so it is where this read begins.
  history_.push_back({++reads_, total_, bytes.size()});
  if (history_.size() > kReadHistory) history_.pop_front();
  total_ += bytes.size();
  // One read may finish several chunks or only part of one; the rest waits in assembling_ for the
  // next call.
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kAlignChunk - assembling_.size());
    assembling_.insert(assembling_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (assembling_.size() == kAlignChunk) {
      // Has to run before the swap and the advance: a report takes previous_ as the chunk that
      // ends at block_at_.
      block(assembling_);
      previous_.swap(assembling_);
      assembling_.clear();
      block_at_ += kAlignChunk;
    }
  }
}

void AlignDiagnostics::block(std::span<const uint8_t> b) {
  // Checked again because a single read can complete several chunks and reach the limit midway.
  if (reports_ >= kMaxReports) return;
  const auto proof = prove_grid(b, 3);
  // A chunk without proof leaves grid_ as it was, so a shift is still noticed at the next proven
  // chunk.
  if (!proof) return;
  // The grid is kept relative to the whole stream: offset 5 in a chunk at byte 32 gives 37 % 16 =
  // 5.
  const auto now = static_cast<unsigned>((proof->offset + block_at_) % 16);
  if (grid_ && *grid_ != now) report_loss("the stream DROPS OUT", *grid_, now, proof->control, b);
  else if (!grid_ && now != 0) report_loss("the stream STARTS misaligned", 0, now, proof->control, b);
  grid_ = now;
}

void AlignDiagnostics::report_loss(const char* headline, unsigned from, unsigned to, size_t proofs,
                                   std::span<const uint8_t> b) {
  ++reports_;
  // From 0 to 12 the glide is 12 and the loss 4 bytes. Only the remainder modulo 16 is known, so a
  // loss of 20 looks the same.
  const unsigned glide = (to + 16 - from) % 16;
  line(fmt::format("\n╔═ osprey grp{}: {} — issue #15 ═\n║ alignment {} -> {}: {} BYTES LOST (glide {})\n║ detected at "
                   "block @ {} B, stream total {} B, {} verifiable frames",
                   group_, headline, from, to, 16 - glide, glide, block_at_, total_, proofs));
  // The bracket: the last verifiable word on the old grid in the previous
  // block, the first on the new grid from there on.
  std::optional<uint64_t> start, end;
  const uint64_t prev_at = block_at_ - previous_.size();
  // Runs to the end without a break, so the last match wins. For the first chunk previous_ is
  // empty and no start is found.
  for (size_t at = 0; at + 16 <= previous_.size(); ++at)
    if ((prev_at + at) % 16 == from && verifiable(previous_.data() + at)) start = prev_at + at;
  if (start) {
    for (size_t at = 0; at + 16 <= b.size(); ++at)
      if ((block_at_ + at) % 16 == to && verifiable(b.data() + at)) {
        end = block_at_ + at;
        break;
      }
  }
  if (start && end && *end >= *start) {
    line(fmt::format("║ loss bracketed between {} and {} ({} B of uncertainty)", *start, *end, *end - *start));
    const ReadEntry* hit = nullptr;
    // Newest read first. Counting an empty read as one byte lets it match its own offset.
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
      if (it->offset <= *start && *start < it->offset + std::max<uint64_t>(it->bytes, 1)) {
        hit = &*it;
        break;
      }
    if (hit)
      line(fmt::format("║ in read #{} (@{} B, {} B requested) at +{} B - the loss {} this read", hit->number, hit->offset,
                       hit->bytes, *start - hit->offset,
                       *end > hit->offset + hit->bytes ? "overlaps the end of" : "is ENTIRELY inside"));
    else
      line("║ unknown read (outside history)");
    // Remainders near 0 point to a loss at a packet boundary.
    line(fmt::format("║ USB3 packet grid: start {} B after a multiple of {} (end: {} B)", *start % kUsbPacket, kUsbPacket,
                     *end % kUsbPacket));
  } else {
    line("║ cannot bracket (no verifiable frame on both sides)");
  }
  // Up to 64 bytes on either side of the chunk boundary, not of the bracketed loss.
  const size_t tail = std::min<size_t>(64, previous_.size());
  for (auto& r : hex_rows("║ before", prev_at + previous_.size() - tail,
                          std::span<const uint8_t>(previous_).subspan(previous_.size() - tail)))
    line(std::move(r));
  for (auto& r : hex_rows("║ after", block_at_, b.first(std::min<size_t>(64, b.size())))) line(std::move(r));
  std::string close = "╚";
  for (int i = 0; i < 44; ++i) close += "═";
  line(std::move(close));
}

}  // namespace quarvel::hw::osprey
