// For tests: records what the catching wrapper reports while it lives.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/catching.h"

namespace quarvel::testing_doubles {

// Installs a failure hook on construction, gathers each report in a list, and removes the hook on
// destruction. The hook is a plain function pointer with no object attached, so the list and its
// mutex are static and shared by all recorders. Keep one alive at a time: a second would clear the
// first one's list.
class FailureRecorder {
 public:
  FailureRecorder() {
    {
      // Cleared before the hook is installed, so no new report is wiped.
      std::lock_guard g(lock());
      list().clear();
    }
    set_failure_hook(&FailureRecorder::record);
  }
  ~FailureRecorder() { set_failure_hook(nullptr); }
  FailureRecorder(const FailureRecorder&) = delete;
  FailureRecorder& operator=(const FailureRecorder&) = delete;

  // (what, message) pairs in the order reported.
  static std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard g(lock());
    return list();
  }

 private:
  static void record(std::string_view what, std::string_view message) {
    std::lock_guard g(lock());
    list().emplace_back(what, message);
  }
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<std::string, std::string>>& list() {
    static std::vector<std::pair<std::string, std::string>> l;
    return l;
  }
};

}  // namespace quarvel::testing_doubles
