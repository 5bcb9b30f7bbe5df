/*
 * Keeps the answers about the workspace's file consistent while several threads ask and change
 * them. Getters hand out copies taken under the lock, so a caller's value stays as it was read. A
 * save clears both marks, while a load decides only the dirty one and leaves the legacy mark to
 * set_legacy.
 */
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
  // The exchange returns the old mark, so of several threads marking a clean workspace exactly one
  // gets true.
  return !std::exchange(dirty_, true);
}

bool FileState::dirty() const {
  std::lock_guard g(lock_);
  return dirty_;
}

bool FileState::legacy() const {
  std::lock_guard g(lock_);
  return legacy_;
}

std::pair<std::optional<std::string>, bool> FileState::state() const {
  std::lock_guard g(lock_);
  return {path_, dirty_};
}

std::optional<std::string> FileState::path() const {
  std::lock_guard g(lock_);
  return path_;
}

std::optional<std::string> FileState::ui_state() const {
  std::lock_guard g(lock_);
  return ui_state_;
}

void FileState::set_ui_state(std::optional<std::string> s) {
  std::lock_guard g(lock_);
  ui_state_ = std::move(s);
}

std::string FileState::saved_to(std::string path) {
  std::lock_guard g(lock_);
  path_ = std::move(path);
  dirty_ = false;
  legacy_ = false;
  return file_state_message(path_, dirty_, legacy_);
}

void FileState::loaded(std::optional<std::string> path) {
  std::lock_guard g(lock_);
  dirty_ = !path;
  if (path) path_ = std::move(path);
}

void FileState::set_legacy(bool legacy) {
  std::lock_guard g(lock_);
  legacy_ = legacy;
}

}  // namespace quarvel
