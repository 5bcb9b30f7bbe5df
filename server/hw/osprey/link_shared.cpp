/*
 * Carries what one receive thread files to callers that either copy it at once or sleep on a
 * shared condition variable until something changes. Statuses stay in place and are numbered by a
 * counter, so a caller that noted the count before asking can recognise a newer one. Every frame's
 * payload also goes into a slot for its code, which is emptied by the caller that takes it. An
 * answer left in its slot would end the next wait_pending at once, so drop_pending has to come
 * before the request that needs a fresh one.
 */
#include "hw/osprey/link_shared.h"

#include "core/log.h"

namespace quarvel::hw::osprey {

void LinkShared::on_frame(uint8_t code, std::span<const uint8_t> payload) {
  // Decoded here, on the receive thread, so readers only copy.
  std::optional<Result<OspreyStatus, StatusFrameError>> status;
  if (code == 7) status = parse_status_frame(payload);
  {
    std::lock_guard lock(mutex_);
    if (status) {
      // An unreadable status leaves the last good one and its number alone, so status waiters
      // sleep on.
      if (*status) {
        latest_status_ = std::move(**status);
        ++status_count_;
      }
    }
    if (code == 71 && !payload.empty()) {
      last_bitmap_ = payload[0];
      ++bitmap_count_;
    }
    // A second frame of the same code overwrites an untaken one. An empty payload still makes an
    // entry, so its waiter gets empty bytes, not none.
    pending_[code].assign(payload.begin(), payload.end());
    ++change_count_;
  }
  changed_.notify_all();
  if (status && !*status) log_info("osprey: status unreadable ({})", status->error().text());
}

void LinkShared::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ++change_count_;
  }
  changed_.notify_all();
}

void LinkShared::drop_pending(uint8_t code) {
  std::lock_guard lock(mutex_);
  pending_.erase(code);
}

std::optional<Bytes> LinkShared::take_pending(uint8_t code) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(code);
  if (it == pending_.end()) return std::nullopt;
  Bytes out = std::move(it->second);
  pending_.erase(it);
  return out;
}

std::optional<Bytes> LinkShared::wait_pending(uint8_t code, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (auto it = pending_.find(code); it != pending_.end()) {
      Bytes out = std::move(it->second);
      pending_.erase(it);
      return out;
    }
    // Tested after the slot, so an answer filed before the close is still handed out.
    if (closed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // The frame may have been filed between the timeout and regaining the mutex, so look once
      // more.
      if (auto it = pending_.find(code); it != pending_.end()) {
        Bytes out = std::move(it->second);
        pending_.erase(it);
        return out;
      }
      return std::nullopt;
    }
  }
}

std::optional<OspreyStatus> LinkShared::latest_status() const {
  std::lock_guard lock(mutex_);
  return latest_status_;
}

uint64_t LinkShared::status_count() const {
  std::lock_guard lock(mutex_);
  return status_count_;
}

std::optional<std::pair<uint64_t, OspreyStatus>> LinkShared::status_since(uint64_t count) const {
  std::lock_guard lock(mutex_);
  // With count 5, status 5 gives none and status 6 comes back as {6, status}; statuses in between
  // are skipped.
  if (status_count_ > count && latest_status_) return std::pair{status_count_, *latest_status_};
  return std::nullopt;
}

std::optional<std::pair<uint64_t, OspreyStatus>> LinkShared::wait_status_after(
    uint64_t count, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (status_count_ > count && latest_status_) return std::pair{status_count_, *latest_status_};
    if (closed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (status_count_ > count && latest_status_) return std::pair{status_count_, *latest_status_};
      return std::nullopt;
    }
  }
}

OutputBitmap LinkShared::bitmap() const {
  std::lock_guard lock(mutex_);
  return {last_bitmap_, bitmap_count_};
}

bool LinkShared::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace quarvel::hw::osprey
