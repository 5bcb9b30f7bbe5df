// The workspace's file state behind one lock: the file it was saved to or
// loaded from, the dirty and legacy marks, and the page's UI-state text.
#pragma once

#include <optional>
#include <string>

#include "core/ranked_mutex.h"

namespace quarvel {

class FileState {
 public:
  std::string message() const;  // `file_state`
  // Sets the dirty mark; true when it was clear.
  bool mark_dirty();
  bool dirty() const;
  std::optional<std::string> ui_state() const;
  void set_ui_state(std::optional<std::string> s);

 private:
  mutable RankedMutex lock_{lock_rank::part, "file state"};
  std::optional<std::string> path_;
  bool dirty_ = false;
  bool legacy_ = false;
  std::optional<std::string> ui_state_;
};

}  // namespace quarvel
