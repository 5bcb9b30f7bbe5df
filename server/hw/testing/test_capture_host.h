// A capture host for driver tests: it keeps the log lines, has nothing to
// hand over and starts no capture thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hw/driver/capture_start.h"

namespace quarvel::hw::testing {

class NoHost : public CaptureHost {
 public:
  std::vector<std::string> lines;
  void log(std::string_view line) override { lines.emplace_back(line); }
  RecoveryReporter recovery_reporter(std::string_view) override { return {}; }
  std::vector<TrsStoreRef> current_stores() override { return {}; }
  std::vector<TrsStoreRef> generator_stores() override { return {}; }
  void set_generation_layout(int64_t, uint64_t) override {}
  std::pair<uint64_t, uint64_t> capture_geometry() override { return {}; }
  bool generate_on_trigger() override { return true; }
  std::optional<PatternJob> pattern_job() override { return std::nullopt; }
  bool start_capture_thread(std::string_view, CaptureThreadBody) override { return false; }
};

}  // namespace quarvel::hw::testing
