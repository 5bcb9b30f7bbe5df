// Measure computations: one runner per measure on the blocking pool, over
// the scanner the environment brings (else the measuring kernel).
#include <algorithm>

#include "workspace/measure_scan.h"
#include "core/catching.h"
#include "workspace/workspace.h"

namespace quarvel {
namespace {

void measure_worker(MeasureJob job) {
  auto ws = job.ws.lock();
  if (!ws) return;
  const int64_t lo = std::min(job.marker_a, job.marker_b), hi = std::max(job.marker_a, job.marker_b);
  const auto& own = ws->environment().measure_scanner;
  MeasureScanner& scanner = own ? *own : kernel_scanner();
  std::unique_ptr<MeasureStats> stats;
  if (job.snapshot) {
    stats = scanner.scan(*job.snapshot, job.marker_a, job.marker_b, job.sample_rate, job.kinds, *ws, job.measure_id,
                         job.number);
    if (!stats) return;  // stopped early: a newer computation owns the result
  } else {
    stats = scanner.empty_stats(lo, hi, job.sample_rate);
  }
  std::vector<std::pair<std::string, std::optional<double>>> results;
  for (const auto& k : job.kinds) results.emplace_back(k, stats ? stats->value(k) : std::nullopt);
  ws->annotations().publish(job.measure_id, job.number, std::move(results));
}

}  // namespace

void Workspace::compute_measure(uint32_t measure_id) {
  // The computation begins under the annotations lock alone; the data it
  // works on are taken after it is released.
  const std::optional<MeasureTarget> t = annotations().begin_computation(measure_id);
  if (!t) return;
  MeasureJob j;
  j.kinds = t->kinds;
  j.number = t->number;
  j.marker_a = t->marker_a;
  j.marker_b = t->marker_b;
  j.measure_id = measure_id;
  j.ws = weak_from_this();
  if (t->generator) {
    if (auto s = generation().channel(t->channel)) j.snapshot = (*s)->snapshot();
    // The generator's own rate, unless it has none yet.
    const uint64_t rate = generation().layout().second;
    j.sample_rate = static_cast<double>(rate ? rate : config().geometry().sample_rate);
  } else {
    if (const std::optional<CaptureSession> s = capture().session(); s && t->channel < s->stores.size())
      j.snapshot = s->stores[t->channel]->snapshot();
    j.sample_rate = static_cast<double>(config().geometry().sample_rate);
  }
  if (!measures_.put(std::move(j))) return;  // its runner takes the newest
  // One runner per measure on the blocking pool, until nothing waits.
  const auto runner = [measure_id](Workspace& ws, const Gate::Pass& pass) {
    while (!pass.stop_requested()) {
      std::optional<MeasureJob> job = ws.measures_.take(measure_id);
      if (!job) return;
      measure_worker(std::move(*job));
    }
    while (ws.measures_.take(measure_id)) {
    }
  };
  const auto drop = [measure_id](Workspace& ws) {
    while (ws.measures_.take(measure_id)) {
    }
  };
  bool started = false;
  run_guarded("measure", [&] { started = run_blocking("measure", runner, drop); });
  if (!started) drop(*this);
}

void Workspace::recompute_measures() {
  for (uint32_t id : annotations().measure_ids()) compute_measure(id);
}
}  // namespace quarvel
