// Keeping an Osprey lane on the 16-byte word grid: bytes lost in transit
// shift every later word, so each 2,048-byte chunk is checked against the
// control words it holds, and a shifted stream is cut and resumed on the
// grid the chunk proves (or, failing a proof, the only 4-byte offset left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarvel::hw::osprey {

inline constexpr size_t kAlignChunk = 2048;

struct GridCandidate {
  size_t offset = 0;
  size_t implausible = 0;
  size_t control = 0;  // plausible control words
};

// Every offset in [first, end) with fewer than 3 implausible words, counted
// over the whole words from there to the buffer's end; in offset order.
std::vector<GridCandidate> grid_candidates(std::span<const uint8_t> buffer, size_t first, size_t end);
// The offset 0..15 whose control words outnumber every other by more than
// two to one, with at least max(minimum, 3) of them.
std::optional<GridCandidate> prove_grid(std::span<const uint8_t> buffer, size_t minimum);
// The offsets of 0, 4, 8, 12 with at most 2 implausible words to the end.
std::vector<size_t> plausible_offsets_4(std::span<const uint8_t> buffer);

struct GridCut {
  size_t end = 0;     // decode up to here on the old grid
  size_t resume = 0;  // continue here; the bytes between are orphans
};

// One lane's grid state, held by its parser.
class GridTracker {
 public:
  explicit GridTracker(int group, bool checking = true) : group_(group), checking_(checking) {}

  // A chunk (normally 2,048 bytes) read on the current grid: where to cut,
  // if its bytes show the grid moved.
  std::optional<GridCut> check_chunk(std::span<const uint8_t> chunk);
  // The staged tail at a flush: proves with minimum 8 and always logs as a
  // re-alignment.
  std::optional<GridCut> check_flush(std::span<const uint8_t> staged);

  bool proven() const { return proven_; }
  uint64_t resyncs() const { return resyncs_; }
  uint64_t orphan_bytes() const { return orphans_; }
  // The last cut's log line (empty before one), for tests.
  const std::string& last_line() const { return last_line_; }

 private:
  GridCut cut_to_grid(std::span<const uint8_t> chunk, size_t offset, const char* method, size_t impossible,
                      size_t proofs, const std::string& detail, bool realign);

  int group_;
  bool checking_;
  bool proven_ = false;
  uint64_t resyncs_ = 0;
  uint64_t orphans_ = 0;
  std::string last_line_;
};

}  // namespace quarvel::hw::osprey
