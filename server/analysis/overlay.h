// The overlay editor's drawing: per row a list of forced levels, edited by
// draw and edge moves with undo and redo, and the rebuilding of a row's
// store with the drawing applied. Pure data; the workspace keeps the open
// drawing under its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/server_msg_query.h"
#include "trs/trs_store.h"

namespace quarvel {

// From `sample` on, the row is forced to `level` (clear: the stored signal).
struct OverlayEdit {
  int64_t sample = 0;
  OverlayLevel level = OverlayLevel::clear;
  bool operator==(const OverlayEdit&) const = default;
};
using OverlayRow = std::vector<OverlayEdit>;  // strictly increasing samples
using OverlayRows = std::vector<OverlayRow>;

struct OverlaySession {
  static constexpr size_t kUndoSteps = 256;

  // Rows 0..N-1 are capture channels, N..2N-1 generator channels.
  OverlayRows rows;
  std::deque<OverlayRows> undo;  // newest last
  std::vector<OverlayRows> redo;  // newest last
  uint64_t channel_count = 0;
  int64_t capture_samples = 0;
  int64_t generator_samples = 0;

  static OverlaySession open(uint64_t channel_count, int64_t capture_samples, int64_t generator_samples);

  void push_undo();
  // False (and no undo step) for a channel beyond N or a stretch that is
  // empty once clamped to the row's length.
  bool draw(uint16_t channel, bool generator, int64_t start, int64_t end, OverlayLevel level);
  // False when the row has no edit `index`.
  bool move_edge(uint16_t channel, bool generator, uint32_t index, int64_t sample, bool shift_right);
  bool undo_step();
  bool redo_step();
};

OverlayRows clone_edit_lists(const OverlayRows& rows);

namespace overlay {

// One record per row with edits, in row order; `c` is the row count of
// each half (generator rows start at c).
std::vector<OverlayChannelInfo> collect_edits(const OverlayRows& rows, uint64_t c);
// Ascending indices in [from, to) whose row has edits.
std::vector<uint16_t> edited_channels(const OverlayRows& rows, size_t from, size_t to);
// Ascending generator row indices j in [from, to) whose row c + j has edits.
std::vector<uint16_t> edited_generator_rows(const OverlayRows& rows, uint64_t c, size_t from, size_t to);

// A new finished store: the stored signal with the row's forcing applied,
// ending at `end` (nothing at or after it is kept).
TrsStoreRef apply_edits(const TrsSnapshot& snap, const OverlayRow& edits, int64_t end);

}  // namespace overlay
}  // namespace quarvel
