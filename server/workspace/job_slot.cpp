/*
 * Tracks two kinds of work separately: one exclusive job, which begin claims and end frees, and a
 * list of file jobs, which may overlap. Each file job shares its flag with this list, so it can
 * poll for a cancel without taking the lock.
 */
#include "workspace/job_slot.h"

#include <cstring>

namespace quarvel {

bool JobSlot::begin(const char* name) {
  std::lock_guard g(lock_);
  if (running_) return false;
  running_ = true;
  // Only the pointer is kept, so the name must outlive its use in busy_text, as a string literal
  // does.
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

JobSlot::CancelFlag JobSlot::begin_io() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard g(lock_);
  io_jobs_.push_back(flag);
  return flag;
}

bool JobSlot::io_running() const {
  std::lock_guard g(lock_);
  return !io_jobs_.empty();
}

void JobSlot::end_io(const CancelFlag& flag) {
  std::lock_guard g(lock_);
  // Shared pointers compare by address, so this drops just the caller's flag, whatever values the
  // others hold.
  std::erase(io_jobs_, flag);
}

void JobSlot::request_cancel() {
  std::lock_guard g(lock_);
  for (const CancelFlag& f : io_jobs_) f->store(true);
  // Set even when no export runs, and it stays until clear_export_cancel.
  export_cancel_ = true;
}

bool JobSlot::io_cancel_requested() const {
  std::lock_guard g(lock_);
  for (const CancelFlag& f : io_jobs_)
    if (f->load()) return true;
  return false;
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
