/*
 * Keeps job state per workspace, keyed by address and checked against a weak reference, since an
 * address can be used again. Entries are reached through entry_locked with the lock held, so
 * claim_update and end_update change the cancel flag and the capture's updating mark as one step.
 */
#include "devjobs/job_book.h"

#include <variant>

namespace quarvel::devjobs {

JobBook& JobBook::process() {
  static JobBook book;
  return book;
}

JobBook::Entry& JobBook::entry_locked(const Workspace& ws) {
  std::erase_if(entries_, [](const auto& e) { return e.second.owner.expired(); });
  auto [it, fresh] = entries_.try_emplace(&ws);
  // A workspace made where a gone one lived starts afresh.
  if (fresh || it->second.owner.expired()) it->second = Entry{ws.weak_from_this(), nullptr, false};
  return it->second;
}

CancelFlag JobBook::claim_update(Workspace& ws) {
  std::lock_guard g(lock_);
  Entry& e = entry_locked(ws);
  if (e.update) return nullptr;
  e.update = std::make_shared<std::atomic<bool>>(false);
  ws.capture().set_device_updating(true);
  return e.update;
}

void JobBook::end_update(Workspace& ws) {
  std::lock_guard g(lock_);
  // Drops only the book's reference; a job still holding the flag can go on reading it.
  entry_locked(ws).update = nullptr;
  ws.capture().set_device_updating(false);
}

bool JobBook::cancel_update(const Workspace& ws) {
  std::lock_guard g(lock_);
  Entry& e = entry_locked(ws);
  if (!e.update) return false;
  e.update->store(true);
  return true;
}

bool JobBook::take_firmware_check(const Workspace& ws) {
  // Leaves before `checked` is touched, so a workspace without hardware keeps its one check for a
  // device attached later.
  if (!std::holds_alternative<HardwareDevice>(ws.device())) return false;
  std::lock_guard g(lock_);
  Entry& e = entry_locked(ws);
  if (e.checked) return false;
  e.checked = true;
  return true;
}

}  // namespace quarvel::devjobs
