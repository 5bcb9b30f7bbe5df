// What the measure worker asks of the measurement analyses: the statistics
// of one channel between two markers. The workspace uses the measuring
// kernel unless its environment brings a scanner of its own (tests).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trs/trs_snapshot.h"

namespace quarvel {

class Workspace;

class MeasureStats {
 public:
  virtual ~MeasureStats() = default;
  virtual std::optional<double> value(std::string_view kind) const = 0;
};

class MeasureScanner {
 public:
  virtual ~MeasureScanner() = default;
  // Null when the scan stopped early (the measure is gone or a newer
  // computation started). `kinds` says what the measure will ask for.
  virtual std::unique_ptr<MeasureStats> scan(const TrsSnapshot& snap, int64_t a, int64_t b, double rate,
                                             std::span<const std::string> kinds, const Workspace& ws,
                                             uint32_t measure_id, uint64_t number) = 0;
  virtual std::unique_ptr<MeasureStats> empty_stats(int64_t a, int64_t b, double rate) = 0;
};

// The scanner over the measuring kernel; it gives up once the measure is
// gone or a newer computation of it has begun.
MeasureScanner& kernel_scanner();

}  // namespace quarvel
