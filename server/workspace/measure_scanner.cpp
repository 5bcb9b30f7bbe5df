/*
 * Adapts the measuring kernel in measures.cpp to the MeasureScanner interface. Both entry points
 * turn the sample rate into a sample period and wrap the resulting figures in KernelStats, which
 * computes a value only when one is asked for.
 */
#include "workspace/measure_scan.h"
#include "analysis/measures.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

class KernelStats : public MeasureStats {
 public:
  explicit KernelStats(measures::Stats s) : s_(s) {}
  std::optional<double> value(std::string_view kind) const override { return measures::value(s_, kind); }

 private:
  measures::Stats s_;
};

// A rate of 0 gives an infinite period: every time value then reads 0.
double period_of(double rate) { return 1.0 / rate; }

class KernelScanner : public MeasureScanner {
 public:
  std::unique_ptr<MeasureStats> scan(const TrsSnapshot& snap, int64_t a, int64_t b, double rate,
                                     std::span<const std::string> kinds, const Workspace& ws, uint32_t measure_id,
                                     uint64_t number) override {
    const measures::GoOn go_on = [&ws, measure_id, number] {
      return ws.annotations().computation_current(measure_id, number);
    };
    // Only what the kinds need is gathered, so value() for a kind left out of them may read an
    // incomplete figure.
    auto s = measures::scan(snap, a, b, period_of(rate), go_on, measures::needs_of(kinds));
    if (!s) return nullptr;
    return std::make_unique<KernelStats>(*s);
  }
  std::unique_ptr<MeasureStats> empty_stats(int64_t a, int64_t b, double rate) override {
    return std::make_unique<KernelStats>(measures::empty_stats(a, b, period_of(rate)));
  }
};

}  // namespace

MeasureScanner& kernel_scanner() {
  // Built on the first call and then shared; it has no fields, so scans of different measures
  // share no state through it.
  static KernelScanner scanner;
  return scanner;
}

}  // namespace quarvel
