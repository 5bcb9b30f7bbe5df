// The workspace's event log: a ring of time-stamped lines, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/ranked_mutex.h"

namespace quarvel {

class EventLog {
 public:
  static constexpr size_t kMaxLines = 5000;

  // "[HH:MM:SS] message" in local time.
  static std::string make_line(std::string_view message);

  void append(std::string line);
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable RankedMutex lock_{lock_rank::event_log, "event log"};
  std::deque<std::string> ring_;
};

}  // namespace quarvel
