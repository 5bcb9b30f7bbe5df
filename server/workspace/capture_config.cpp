/*
 * Getters return copies and setters replace whole values, each holding the one lock for its own
 * call, so no caller keeps a reference into guarded data. Separate calls can interleave with other
 * threads.
 */
#include "workspace/capture_config.h"

#include <utility>

namespace quarvel {

CaptureGeometry CaptureConfig::geometry() const {
  std::lock_guard g(lock_);
  return geometry_;
}

void CaptureConfig::set_geometry(CaptureGeometry geo) {
  std::lock_guard g(lock_);
  geometry_ = geo;
}

CaptureRequest CaptureConfig::request() const {
  std::lock_guard g(lock_);
  return request_;
}

void CaptureConfig::set_request(CaptureRequest r) {
  std::lock_guard g(lock_);
  request_ = std::move(r);
}

bool CaptureConfig::is_state_mode() const {
  std::lock_guard g(lock_);
  return request_.mode && *request_.mode == "state";
}

// All three change under one lock, so a thread that has read the new geometry cannot then read the
// old request or count.
void CaptureConfig::commit(CaptureGeometry geo, CaptureRequest r) {
  std::lock_guard g(lock_);
  geometry_ = geo;
  request_ = std::move(r);
  trigger_count_ = 0;
}

uint32_t CaptureConfig::trigger_count() const {
  std::lock_guard g(lock_);
  return trigger_count_;
}

void CaptureConfig::set_trigger_count(uint32_t n) {
  std::lock_guard g(lock_);
  trigger_count_ = n;
}

uint32_t CaptureConfig::count_trigger() {
  std::lock_guard g(lock_);
  // Increment and read share the lock, so two triggers counted at once get different numbers, such
  // as 1 and 2.
  return ++trigger_count_;
}

bool CaptureConfig::generate_on_trigger() const {
  std::lock_guard g(lock_);
  return generate_on_trigger_;
}

void CaptureConfig::set_generate_on_trigger(bool v) {
  std::lock_guard g(lock_);
  generate_on_trigger_ = v;
}

std::vector<uint16_t> CaptureConfig::edited_channels() const {
  std::lock_guard g(lock_);
  return edited_channels_;
}

void CaptureConfig::set_edited_channels(std::vector<uint16_t> list) {
  std::lock_guard g(lock_);
  edited_channels_ = std::move(list);
}

}  // namespace quarvel
