/*
 * Guards the open drawing by taking the lock for the whole of each method, so the test for a
 * drawing and the edit that follows are one step. Edits are passed on to the session, which keeps
 * its own undo and redo steps. Once take() has emptied the slot, edits return false until open()
 * fills it again.
 */
#include "workspace/overlay_service.h"

#include "workspace/ws_messages.h"

namespace quarvel {

void OverlayService::open(OverlaySession s) {
  std::lock_guard g(lock_);
  s_ = std::move(s);
}

void OverlayService::discard() {
  std::lock_guard g(lock_);
  s_.reset();
}

bool OverlayService::active() const {
  std::lock_guard g(lock_);
  return s_.has_value();
}

std::optional<OverlaySession> OverlayService::take() {
  std::lock_guard g(lock_);
  std::optional<OverlaySession> out = std::move(s_);
  // A moved-from optional still holds a value, so without the reset the slot would go on looking
  // open.
  s_.reset();
  return out;
}

bool OverlayService::draw(uint16_t channel, bool generator, int64_t start, int64_t end, OverlayLevel level) {
  std::lock_guard g(lock_);
  return s_ && s_->draw(channel, generator, start, end, level);
}

bool OverlayService::move_edge(uint16_t channel, bool generator, uint32_t index, int64_t sample, bool shift_right) {
  std::lock_guard g(lock_);
  return s_ && s_->move_edge(channel, generator, index, sample, shift_right);
}

bool OverlayService::undo() {
  std::lock_guard g(lock_);
  return s_ && s_->undo_step();
}

bool OverlayService::redo() {
  std::lock_guard g(lock_);
  return s_ && s_->redo_step();
}

std::string OverlayService::message() const {
  std::lock_guard g(lock_);
  if (!s_) return overlay_message(false, false, false);
  return overlay_message(true, !s_->undo.empty(), !s_->redo.empty(), overlay::collect_edits(s_->rows, s_->channel_count));
}

std::optional<OverlaySession> OverlayService::copy() const {
  std::lock_guard g(lock_);
  return s_;
}

}  // namespace quarvel
