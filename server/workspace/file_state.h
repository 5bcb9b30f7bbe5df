// The workspace's file state behind one lock: the file it was saved to or
// loaded from, the dirty and legacy marks, and the page's UI-state text.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/ranked_mutex.h"

namespace quarvel {

class FileState {
 public:
  std::string message() const;  // `file_state`
  // Sets the dirty mark; true when it was clear.
  bool mark_dirty();
  bool dirty() const;
  bool legacy() const;
  // The file and the dirty mark, read together.
  std::pair<std::optional<std::string>, bool> state() const;
  std::optional<std::string> path() const;
  std::optional<std::string> ui_state() const;
  void set_ui_state(std::optional<std::string> s);
  // Stores the text and runs `announce` under the same lock, so clients
  // learn of concurrent stores in the order they were made.
  template <class F>
  void set_ui_state(std::string s, F&& announce) {
    std::lock_guard g(lock_);
    ui_state_ = std::move(s);
    announce();
  }

  // A save to `path` succeeded: that is the file now, clean and current;
  // the `file_state` text of the new state.
  std::string saved_to(std::string path);
  // A load ended: with `path` that file is the workspace's own and clean,
  // without it the file stays and the workspace counts as changed.
  void loaded(std::optional<std::string> path);
  // Imported from a file of an earlier version.
  void set_legacy(bool legacy);

 private:
  mutable RankedMutex lock_{lock_rank::part, "file state"};
  std::optional<std::string> path_;
  bool dirty_ = false;
  bool legacy_ = false;
  std::optional<std::string> ui_state_;
};

}  // namespace quarvel
