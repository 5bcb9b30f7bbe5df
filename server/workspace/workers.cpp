/*
 * Runs the workspace's background work: pattern previews, measures, signal builders, and the
 * progress and input callbacks of decoder runs. A launcher fills a job, hands it to a thread or
 * the blocking pool, and the worker computes and then installs or publishes the result. Stop
 * tokens and the generation number of the capture data tell a result that has been overtaken,
 * which is then dropped. Previews and builders both turn script edges into stores through
 * store_from_transitions. A launcher that raised a flag or queued a job has to undo it when no
 * worker starts.
 */
#include "workspace/workers.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/catching.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/scope_exit.h"
#include "workspace/measure_scan.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPreviewOvertaken = "a capture started while the preview ran; the preview was not shown";

}  // namespace

// One pass over the sorted edges. With end 10 and the edges 5 high, 0 high, 5 low, 12 high, the
// row starts high, the repeat at 5 is skipped, only 5 low is pushed, 12 is past the end, and low
// is held until 10.
TrsStoreRef store_from_transitions(std::vector<script::Edge> edges, int64_t end_sample) {
  const auto by_sample = [](const script::Edge& a, const script::Edge& b) { return a.sample < b.sample; };
  // Builder output comes in order: only other lists pay for a sort.
  if (!std::is_sorted(edges.begin(), edges.end(), by_sample)) {
    // Clamping comes before sorting, so that negative samples tie at 0 and keep their list order.
    // For -1 high followed by -5 low the row starts low; sorted by their raw samples it would
    // start high.
    for (auto& e : edges) e.sample = std::max<int64_t>(e.sample, 0);
    std::stable_sort(edges.begin(), edges.end(), by_sample);
  }
  const uint64_t end = static_cast<uint64_t>(std::max<int64_t>(end_sample, 0));
  auto store = TrsStore::create();
  auto w = store->writer();
  bool level = false;
  for (const auto& e : edges) {
    // A list that was already in order skipped the clamp above, and a negative sample cast to
    // unsigned would be huge and end the loop at once.
    const uint64_t at = static_cast<uint64_t>(std::max<int64_t>(e.sample, 0));
    // The edges are sorted, so all later ones are past the end too; an edge exactly at the end is
    // kept.
    if (at > end) break;
    // A level at sample 0 is where the row starts, not an edge.
    if (at == 0) {
      level = e.level;
      continue;
    }
    if (e.level == level) continue;  // repeats of the level held add nothing
    w.push(at, e.level);
    level = e.level;
  }
  // Covers the stretch after the last edge. An empty list gives a row that is low over its whole
  // length.
  w.hold_until(end, level);
  w.publish();
  return store;
}

// Pattern preview.

bool show_pattern_preview(Workspace& ws, const std::vector<std::optional<std::vector<script::Edge>>>& channels,
                          int64_t samples, uint64_t data_gen) {
  std::vector<TrsStoreRef> stores;
  // A channel without edges still gets a store, held low, so that a store's index stays its
  // channel number.
  for (const auto& c : channels) stores.push_back(store_from_transitions(c.value_or(std::vector<script::Edge>{}), samples));
  auto status = std::make_shared<CaptureStatus>();
  status->last_sample = static_cast<uint64_t>(std::max<int64_t>(samples, 0));
  status->set_state(CaptureState::done);
  std::stop_source stopped;  // nothing runs that a stop could end
  stopped.request_stop();
  // A refusal returns before anything below runs, so the newer capture keeps its overlay, settings
  // and trigger count.
  if (!ws.install_unless_newer(CaptureSession::create(std::move(stores), status, std::move(stopped)), data_gen))
    return false;
  // Shown like a finished capture: no overlay over it, the settings a new
  // workspace starts with (the geometry stays), no trigger.
  ws.discard_overlay();
  ws.set_edited_channels({});
  ws.send_overlay();
  ws.set_capture_request(CaptureRequest{});
  ws.set_trigger_count(0);
  ws.send(ws.capture_config_message());
  ws.broadcast_state();
  return true;
}

// The job owns a strong reference, and parameters outlive locals, so ws is still valid when the
// scope exit lowers the flag. Each outcome, shown, overtaken or failed, ends in a message to the
// clients.
void pattern_preview_worker(PatternPreviewJob job) {
  auto& ws = *job.ws;
  ScopeExit lower([&ws] { ws.scripts().end_preview(); });  // last, whatever the run did
  const auto library = scripts_dir();
  script::PatternGeneratorRun run;
  run.file_name = job.file_name;
  run.source = job.source;
  run.settings = job.settings;
  run.context = job.context;
  run.samples = job.samples;
  run.stop = job.stop;
  run.library_dir = library;
  run.file_access = ws.environment().file_access_granted(library, job.file_name);
  auto out = ws.environment().run_pattern(run);
  if (out) {
    // The shorter of the asked and the generated length, but at least 1: 1000 asked and 600
    // generated gives 600. Edges beyond it are cut when the stores are built.
    const int64_t n = std::max<int64_t>(std::min(job.samples, out->generated), 1);
    if (!show_pattern_preview(ws, out->channels, n, job.data_gen)) {
      // The capture the user started meanwhile is newer than the preview.
      ws.log(fmt::format("pattern preview [{}] dropped: a capture started while it ran", job.name));
      ws.send(pattern_preview_message("error", std::string(kPreviewOvertaken), out->logs));
      return;
    }
    ws.scripts().set_pausable(out->pausable);
    ws.log(fmt::format("pattern preview [{}]: {} samples generated at {} S/s", job.name, n, job.sample_rate));
    ws.send(pattern_preview_message("done", std::nullopt, out->logs));
    ws.send(ws.pattern_generator_message());
  } else {
    for (const auto& line : out.error().logs) ws.log(fmt::format("pattern [{}]: {}", job.name, line));
    ws.log(fmt::format("pattern preview [{}] failed: {}", job.name, out.error().text));
    ws.send(pattern_preview_message("error", out.error().text, out.error().logs));
  }
}

void preview_pattern(const WorkspaceRef& ws) {
  const auto attached = ws->scripts().pattern_generator();
  // The order counts: the generator is tested for null before its enabled flag is read.
  const char* refusal = !attached           ? "no pattern generator attached"
                        : !attached->enabled ? "the pattern generator is disabled"
                        : ws->is_capturing() ? "a capture is running \u2014 stop it before previewing"
                                             : nullptr;
  if (refusal) {
    ws->send(pattern_preview_message("error", std::string(refusal), {}));
    return;
  }
  // A false result means the flag belongs to a preview already running. The return has to come
  // before the guard below exists, or this call would lower the other preview's flag.
  if (!ws->scripts().begin_preview()) return;
  // Until the thread owns it, the flag is lowered on every way out.
  bool handed_over = false;
  ScopeExit lower([&] {
    if (!handed_over) ws->scripts().end_preview();
  });
  // Sent before the thread starts, so it cannot follow the worker's own "done" or "error".
  ws->send(pattern_preview_message("started", std::nullopt, {}));
  // Read again, because the generator may have been changed or detached since the check above.
  auto gen = ws->scripts().pattern_generator();
  PatternPreviewJob job;
  if (gen) {
    job.file_name = gen->file_name;
    job.source = gen->source;
    job.settings = gen->gui;
    job.name = gen->name;
  }
  job.context = ws->script_context();
  // Taken before the run, so that show_pattern_preview can tell whether a capture came in while
  // the script worked.
  job.data_gen = ws->data_gen();
  const auto geo = ws->capture_geometry();
  job.sample_rate = geo.sample_rate;
  // The requested length is unsigned; without the limit a value above INT64_MAX would turn
  // negative in the cast.
  job.samples = static_cast<int64_t>(std::min<uint64_t>(geo.requested_samples, INT64_MAX));
  job.ws = ws;
  // The worker lowers the flag itself, however it ends.
  handed_over = ws->spawn_work("pattern preview", [job = std::move(job)](const Gate::Pass& pass) mutable {
    job.stop = pass.token();
    pattern_preview_worker(std::move(job));
  });
  if (!handed_over) log_info("pattern preview: not started");
}

// Measures.

void measure_worker(MeasureJob job) {
  // A waiting job holds only a weak handle and does not keep the workspace alive; from here on the
  // strong one does, until the result is published.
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
    // Without a snapshot the channel has no data. Empty statistics are published all the same, so
    // the computation that was begun gets its result.
    stats = scanner.empty_stats(lo, hi, job.sample_rate);
  }
  std::vector<std::pair<std::string, std::optional<double>>> results;
  // A kind without a value stays in the list as an empty entry, so the results match the requested
  // kinds one for one.
  for (const auto& k : job.kinds) results.emplace_back(k, stats ? stats->value(k) : std::nullopt);
  ws->annotations().publish(job.measure_id, job.number, std::move(results));
}

// Collects the inputs on the caller's thread and queues them; the scan itself happens in
// measure_worker. Calls that come while a runner is busy only put a newer job in the queue.
void Workspace::compute_measure(uint32_t measure_id) {
  // The computation begins under the annotations lock alone; the data it
  // works on are taken after it is released.
  const std::optional<MeasureTarget> t = annotations_.begin_computation(measure_id);
  if (!t) return;
  MeasureJob j;
  j.kinds = t->kinds;
  j.number = t->number;
  j.marker_a = t->marker_a;
  j.marker_b = t->marker_b;
  j.measure_id = measure_id;
  j.ws = weak_from_this();
  if (t->generator) {
    if (auto s = generator_channel(t->channel)) j.snapshot = (*s)->snapshot();
    // The generator's own rate, unless it has none yet.
    const uint64_t rate = generation_layout().second;
    j.sample_rate = static_cast<double>(rate ? rate : capture_geometry().sample_rate);
  } else {
    // A channel beyond the session's stores leaves the snapshot empty, which measure_worker treats
    // as no data.
    if (const std::optional<CaptureSession> s = capture_.session(); s && t->channel < s->stores.size())
      j.snapshot = s->stores[t->channel]->snapshot();
    j.sample_rate = static_cast<double>(capture_geometry().sample_rate);
  }
  if (!measures_.put(std::move(j))) return;  // its runner takes the newest
  // One runner per measure on the blocking pool, until nothing waits.
  const auto runner = [measure_id](Workspace& ws, const Gate::Pass& pass) {
    while (!pass.stop_requested()) {
      std::optional<MeasureJob> job = ws.measures_.take(measure_id);
      if (!job) return;
      measure_worker(std::move(*job));
    }
    // After a stop the queue is emptied until take finds nothing, the same end the loop above
    // reaches, so no job stays behind without a runner.
    while (ws.measures_.take(measure_id)) {
    }
  };
  // For a runner that never ran: passed along for a gate that closes meanwhile, and called below
  // when the start failed.
  const auto drop = [measure_id](Workspace& ws) {
    while (ws.measures_.take(measure_id)) {
    }
  };
  // run_blocking may throw what the pool throws; started then stays false and the queued job is
  // dropped.
  bool started = false;
  run_guarded("measure", [&] { started = run_blocking("measure", runner, drop); });
  if (!started) drop(*this);
}

void Workspace::recompute_measures() {
  for (uint32_t id : annotations_.measure_ids()) compute_measure(id);
}

// Signal builders.

namespace {

// Every change of the rows: the workspace is dirty, the clients see the new
// rows and the measures on generator rows compute again.
void rows_changed(Workspace& ws) {
  ws.mark_dirty();
  ws.send(ws.generation_message());
  for (uint32_t id : ws.annotations().measure_ids(true)) ws.compute_measure(id);
}

}  // namespace

void set_generator_channel(Workspace& ws, std::vector<std::pair<uint16_t, TrsStoreRef>> stores) {
  // The stores go in first, because the message and the measures that rows_changed sets off read
  // the rows.
  ws.generation().set_channels(std::move(stores));
  rows_changed(ws);
}

void builder_worker(BuilderJob job) {
  auto& ws = *job.ws;
  Result<script::BuilderOutput, std::string> out = err(std::string(
      "the generation rows have no extent yet: set the generator's memory first"));
  // With no samples the script is not run; the message above stands as its error and takes the
  // same path as a failed run.
  if (job.generator_samples > 0) {
    script::BuilderRun run;
    run.file_name = job.file_name;
    run.source = job.source;
    run.values = job.values;
    run.context = job.context;
    run.samples = job.generator_samples;
    run.stop = job.stop;
    run.library_dir = job.library_dir;
    run.file_access = job.file_access;
    run.signal_builder = true;
    out = ws.environment().run_builder(run);
  }
  // A superseded or removed run leaves no trace.
  if (job.stop.stop_requested()) return;
  BuilderResult result;
  if (out) {
    for (const auto& line : out->lines) ws.log(fmt::format("[builder {}] {}", job.name, line));
    // Channel numbers have 16 bits: without the bound, index 65536 would wrap to 0 and give
    // channel 0 a second store.
    for (size_t c = 0; c < out->channels.size() && c <= UINT16_MAX; ++c) {
      // A channel the script left unset gets no store at all, unlike in a preview, where it
      // becomes a low row.
      if (!out->channels[c]) continue;
      result.stores.emplace_back(static_cast<uint16_t>(c),
                                 store_from_transitions(std::move(*out->channels[c]), job.generator_samples));
      result.channels.push_back(static_cast<uint16_t>(c));
    }
  } else {
    result.error = out.error();
  }
  // Counted here because the result is moved away on the next line.
  const size_t built = result.channels.size();
  // A stop can still arrive while the stores are built, so the token is handed along; when the
  // result is refused, nothing is announced.
  if (!ws.generation().finish_builder(job.builder_id, job.stop, std::move(result))) return;
  if (out) {
    ws.log(fmt::format("builder {}: {} channel(s) built over {} samples", job.name, built, job.generator_samples));
    rows_changed(ws);
  } else {
    ws.log(fmt::format("builder {} failed: {}", job.name, out.error()));
    // A failure put no new rows in place, so the workspace is not marked dirty and no measure
    // computes again.
    ws.send(ws.generation_message());
  }
}

void start_builder(const WorkspaceRef& ws, uint32_t builder_id) {
  std::optional<BuilderStart> b = ws->generation().begin_builder(builder_id);
  if (!b) return;
  BuilderJob job;
  job.file_name = b->file_name;
  job.source = b->source;
  job.values = b->gui;
  job.name = b->name;
  job.builder_id = b->id;
  job.library_dir = scripts_dir();
  job.file_access = ws->environment().file_access_granted(job.library_dir, job.file_name);
  job.context = ws->builder_context();
  job.generator_samples = ws->generation_layout().first;
  job.ws = ws;
  // Sent after begin_builder and before the thread starts, so the clients hear of the build before
  // its outcome.
  ws->send(ws->generation_message());
  // The run stops when its builder is updated, rebuilt or removed, and when
  // the workspace closes; then a finished run leaves no trace.
  const bool spawned = ws->spawn_work("signal builder", [j = std::move(job), cancel = std::move(b->cancel)](
                                                            const Gate::Pass& pass) mutable {
    // Joins two reasons to stop: closing the workspace is passed on to the builder's own stop
    // source, so the run has one token to watch. The callback has to live until builder_worker
    // returns; if the stop came earlier, it fires right here.
    std::stop_callback closing(pass.token(), [cancel]() mutable { cancel.request_stop(); });
    j.stop = cancel.get_token();
    builder_worker(std::move(j));
  });
  if (!spawned) log_info("signal builder: not started");
}

// Decoder runs.

uint8_t progress_percent(uint8_t floor, const script::DecoderOutput& out, const Workspace& ws) {
  // The share of the capture up to the end of the last decoded item, raised to floor when lower:
  // 500 of 2000 samples is 25 with floor 10, but 40 with floor 40.
  const int64_t end = out.last_item_end();
  const auto session = ws.session();
  const int64_t total = session ? static_cast<int64_t>(session->status->last_sample.load()) : 0;
  // Covers a run without items and a workspace without a capture, and keeps the divisions below
  // from a zero total.
  if (end <= 0 || total <= 0) return floor;
  int64_t scaled;
  // A huge end would overflow the percentage: the largest value stands in.
  const int64_t q = __builtin_mul_overflow(end, int64_t{100}, &scaled) ? std::numeric_limits<int64_t>::max() / total
                                                                        : scaled / total;
  // An item may end past the last sample: 2500 of 2000 would be 125 and is cut to 100.
  const int64_t pct = std::min<int64_t>(q, 100);
  return static_cast<uint8_t>(std::max<int64_t>(pct, floor));
}

// The stop is looked at only after each sleep, so the thread ends up to one period late. The
// workspace is locked just for the sending, not during the sleep, and once it is gone the thread
// ends. While active is false it keeps waiting without sending.
void decode_progress_thread(DecodeProgressJob job) {
  for (;;) {
    std::this_thread::sleep_for(job.period);
    if (job.run.stop.stop_requested()) return;
    if (!job.run.active->load()) continue;
    auto ws = job.ws.lock();
    if (!ws) return;
    ws->send(decode_progress_message(job.instance_id, progress_percent(job.run.floor->load(), *job.output, *ws),
                                     job.output->item_count(), job.run.sub_items->load(), false));
  }
}

// Gives nothing when the workspace is gone or has no session. A capture that still runs does give
// input, with running set.
std::optional<CaptureInput> capture_snapshot_provider(const std::weak_ptr<Workspace>& weak) {
  auto ws = weak.lock();
  if (!ws) return std::nullopt;
  // The session and the generation that brought it, read together.
  auto [s, data_gen] = ws->session_and_generation();
  if (!s) return std::nullopt;
  CaptureInput in;
  in.snapshots = snapshot_all(s->stores);
  for (const auto& st : s->stores) in.version_sum += st->version();
  in.running = s->running();
  in.sample_rate = ws->capture_geometry().sample_rate;
  in.status = s->status;
  in.data_gen = data_gen;
  return in;
}

// The generation is compared after the provider has read it along with the session, so a capture
// replaced at any time since the run began is refused, even though its data are readable.
std::optional<CaptureInput> guarded_capture_input(const std::stop_token& stop, const CaptureProvider& provider,
                                                  uint64_t data_gen_at_start) {
  if (stop.stop_requested()) return std::nullopt;
  auto in = provider();
  if (!in || in->data_gen != data_gen_at_start) return std::nullopt;
  return in;
}

// The last report is dated one second back, so the first real one passes the 100 ms limit.
DecodeProgressReporter::DecodeProgressReporter(std::weak_ptr<Workspace> ws, std::shared_ptr<script::DecoderOutput> output,
                                               std::shared_ptr<std::atomic<uint64_t>> sub_items, uint32_t instance_id)
    : last_(std::chrono::steady_clock::now() - 1s),
      ws_(std::move(ws)),
      output_(std::move(output)),
      sub_items_(std::move(sub_items)),
      instance_id_(instance_id) {}

// Reports that come too early are dropped, not delayed: after one sent at 0 ms, one at 60 ms is
// lost and one at 110 ms goes out. Done and forced reports restart the interval too.
void DecodeProgressReporter::report(uint64_t items, uint8_t floor, bool done, bool force) {
  auto ws = ws_.lock();
  if (!ws) return;
  std::lock_guard lk(lock_);
  const auto now = std::chrono::steady_clock::now();
  if (!done && !force && now - last_ < 100ms) return;
  last_ = now;
  send_locked(*ws, items, floor, done);
}

// Leaves last_ alone, so ticks do not use up the interval of the next ordinary report.
void DecodeProgressReporter::tick(uint64_t items, uint8_t floor) {
  auto ws = ws_.lock();
  if (!ws) return;
  std::lock_guard lk(lock_);
  send_locked(*ws, items, floor, false);
}

// Without this, a run that follows one that reached 100 would show 100 from its first report.
void DecodeProgressReporter::restart() {
  std::lock_guard lk(lock_);
  highest_ = 0;
}

// The caller holds lock_, which guards highest_ and keeps the messages in order. After 60 was
// sent, a computed 45 goes out as 60 again.
void DecodeProgressReporter::send_locked(Workspace& ws, uint64_t items, uint8_t floor, bool done) {
  // A capture that grows past the decoded end lowers the ratio; what was sent stands.
  highest_ = std::max(highest_, progress_percent(floor, *output_, ws));
  ws.send(decode_progress_message(instance_id_, highest_, items, sub_items_->load(), done));
}

// The handle is locked once for the whole batch, so its lines stay together: in the workspace's
// log, or in the server's when the workspace is gone.
void decoder_log_sink(const std::string& prefix, const std::weak_ptr<Workspace>& weak,
                      const std::vector<std::string>& lines) {
  auto ws = weak.lock();
  for (const auto& line : lines) {
    const std::string text = fmt::format("{}: {}", prefix, line);
    if (ws) ws->log(text);
    else log_line(false, text);
  }
}

}  // namespace quarvel
