#include "workspace/job_slot.h"

#include <cstring>

namespace quarvel {

bool JobSlot::begin(const char* name) {
  std::lock_guard g(lock_);
  if (running_) return false;
  running_ = true;
  name_ = name;
  return true;
}

void JobSlot::end() {
  std::lock_guard g(lock_);
  running_ = false;
}

bool JobSlot::running() const {
  std::lock_guard g(lock_);
  return running_;
}

std::string JobSlot::busy_text() const {
  std::lock_guard g(lock_);
  if (std::strcmp(name_, "overlay") == 0)
    return "The signal overlay is being applied to this workspace. Wait for it to finish before changing anything.";
  return "A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything.";
}

void JobSlot::request_cancel() {
  std::lock_guard g(lock_);
  io_cancel_ = true;
  export_cancel_ = true;
}

bool JobSlot::io_cancel_requested() const {
  std::lock_guard g(lock_);
  return io_cancel_;
}

void JobSlot::clear_export_cancel() {
  std::lock_guard g(lock_);
  export_cancel_ = false;
}

bool JobSlot::export_cancel_requested() const {
  std::lock_guard g(lock_);
  return export_cancel_;
}

}  // namespace quarvel
