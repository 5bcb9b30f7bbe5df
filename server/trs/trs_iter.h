// A cursor over one snapshot. It always stands at the start of an entry or at
// the end of the last chunk.
#pragma once

#include <cstdint>
#include <optional>

#include "trs/trs_snapshot.h"

namespace quarvel {

struct Transition {
  uint64_t sample = 0;
  bool level = false;
  bool initial = false;  // the stored initial level, not an edge
  bool last = false;     // no entry follows
  bool operator==(const Transition&) const = default;
};

class TrsIter {
 public:
  explicit TrsIter(TrsSnapshot snapshot) : snap_(std::move(snapshot)) {}

  std::optional<Transition> next();
  std::optional<Transition> prev();
  // After a seek, next yields the first entry at or after `target` and prev
  // the last entry before it.
  void seek(int64_t target);

  const TrsSnapshot& snapshot() const { return snap_; }

 private:
  bool at_end() const;
  void skip_empty_forward();

  TrsSnapshot snap_;
  size_t chunk_ = 0;
  uint32_t pos_ = 0;
};

}  // namespace quarvel
