// The workspace's overlay slot (the drawing being made, if any) behind its
// own lock. Every operation is short and does no I/O.
#pragma once

#include <optional>
#include <string>

#include "core/ranked_mutex.h"
#include "analysis/overlay.h"

namespace quarvel {

class OverlayService {
 public:
  // Replaces an open drawing (its edits are lost).
  void open(OverlaySession s);
  void discard();
  bool active() const;
  // Empties the slot and hands over what it held.
  std::optional<OverlaySession> take();

  // False without an open drawing.
  bool draw(uint16_t channel, bool generator, int64_t start, int64_t end, OverlayLevel level);
  bool move_edge(uint16_t channel, bool generator, uint32_t index, int64_t sample, bool shift_right);
  bool undo();
  bool redo();

  // The `overlay` message of the current state.
  std::string message() const;
  // A copy of the open drawing (tests, inspection).
  std::optional<OverlaySession> copy() const;

 private:
  mutable RankedMutex lock_{lock_rank::part, "overlay"};
  std::optional<OverlaySession> s_;
};

}  // namespace quarvel
