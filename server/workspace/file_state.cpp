#include "workspace/file_state.h"

#include <utility>

#include "workspace/ws_messages.h"

namespace quarvel {

std::string FileState::message() const {
  std::lock_guard g(lock_);
  return file_state_message(path_, dirty_, legacy_);
}

bool FileState::mark_dirty() {
  std::lock_guard g(lock_);
  return !std::exchange(dirty_, true);
}

bool FileState::dirty() const {
  std::lock_guard g(lock_);
  return dirty_;
}

std::optional<std::string> FileState::ui_state() const {
  std::lock_guard g(lock_);
  return ui_state_;
}

void FileState::set_ui_state(std::optional<std::string> s) {
  std::lock_guard g(lock_);
  ui_state_ = std::move(s);
}

}  // namespace quarvel
