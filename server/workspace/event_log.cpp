/*
 * Builds time-stamped lines and keeps the newest kMaxLines of them in a ring under one lock;
 * make_line touches no shared state, so it runs without that lock.
 */
#include "workspace/event_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace quarvel {

std::string EventLog::make_line(std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] ", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = buf;
  line.append(message);
  return line;
}

void EventLog::append(std::string line) {
  std::lock_guard g(lock_);
  ring_.push_back(std::move(line));
  while (ring_.size() > kMaxLines) ring_.pop_front();
}

std::vector<std::string> EventLog::lines() const {
  std::lock_guard g(lock_);
  // Copied while the lock is held, so the caller can walk the result without it.
  return {ring_.begin(), ring_.end()};
}

void EventLog::clear() {
  std::lock_guard g(lock_);
  ring_.clear();
}

}  // namespace quarvel
