/*
 * Ties a decoder run to its workspace through weak pointers that are locked for each use, so no
 * run or reporter keeps a workspace alive. Capture input goes in as a set of store snapshots
 * tagged with the generation it came from. Progress comes out as a percentage that the reporter,
 * under its lock, raises to the highest value of the run, stores as the last state and then sends.
 */
#include "instances/decode_progress.h"

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "workspace/ws_messages.h"

namespace quarvel {

using namespace std::chrono_literals;

// The end of the last item as a share of the last captured sample, capped at 100 and then raised
// to `floor`: end 500 of 2000 samples gives 25, or 40 with a floor of 40. With no items, session
// or samples the floor is the answer.
uint8_t progress_percent(uint8_t floor, const script::DecoderOutput& out, const Workspace& ws) {
  const int64_t end = out.last_item_end();
  const auto session = ws.capture().session();
  const int64_t total = session ? static_cast<int64_t>(session->status->last_sample.load()) : 0;
  if (end <= 0 || total <= 0) return floor;
  int64_t scaled;
  // A huge end would overflow the percentage: the largest value stands in.
  const int64_t q = __builtin_mul_overflow(end, int64_t{100}, &scaled) ? std::numeric_limits<int64_t>::max() / total
                                                                        : scaled / total;
  const int64_t pct = std::min<int64_t>(q, 100);
  return static_cast<uint8_t>(std::max<int64_t>(pct, floor));
}

void decode_progress_thread(DecodeProgressJob job) {
  for (;;) {
    // Sleeping comes first, so a stop request or a vanished workspace is noticed up to one period
    // late.
    std::this_thread::sleep_for(job.period);
    if (job.run.stop.stop_requested()) return;
    if (!job.run.active->load()) continue;
    auto ws = job.ws.lock();
    if (!ws) return;
    ws->send(decode_progress_message(job.instance_id, progress_percent(job.run.floor->load(), *job.output, *ws),
                                     job.output->item_count(), job.run.sub_items->load(), false));
  }
}

std::optional<CaptureInput> capture_snapshot_provider(const std::weak_ptr<Workspace>& weak) {
  auto ws = weak.lock();
  if (!ws) return std::nullopt;
  // The session and the generation that brought it, read together.
  auto [s, data_gen] = ws->capture().session_and_generation();
  if (!s) return std::nullopt;
  CaptureInput in;
  in.snapshots = snapshot_all(s->stores);
  for (const auto& st : s->stores) in.version_sum += st->version();
  in.running = s->running();
  in.sample_rate = ws->config().geometry().sample_rate;
  in.status = s->status;
  in.data_gen = data_gen;
  return in;
}

std::optional<CaptureInput> guarded_capture_input(const std::stop_token& stop, const CaptureProvider& provider,
                                                  uint64_t data_gen_at_start) {
  if (stop.stop_requested()) return std::nullopt;
  auto in = provider();
  // Compared after the provider has run: input of a capture that replaced the one the run began
  // with is turned away.
  if (!in || in->data_gen != data_gen_at_start) return std::nullopt;
  return in;
}

// `last_` starts a second in the past, so the first report passes the 100 ms limit. It calls
// `now_`, which must therefore stay declared before it.
DecodeProgressReporter::DecodeProgressReporter(std::weak_ptr<Workspace> ws, std::shared_ptr<script::DecoderOutput> output,
                                               std::shared_ptr<std::atomic<uint64_t>> sub_items, uint32_t instance_id,
                                               std::shared_ptr<Guarded<DecodeProgressState>> last, Now now)
    : now_(std::move(now)),
      last_(now_() - 1s),
      ws_(std::move(ws)),
      output_(std::move(output)),
      sub_items_(std::move(sub_items)),
      instance_id_(instance_id),
      last_sent_(last ? std::move(last) : std::make_shared<Guarded<DecodeProgressState>>()) {}

void DecodeProgressReporter::report(uint64_t items, uint8_t floor, bool done, bool force) {
  auto ws = ws_.lock();
  if (!ws) return;
  std::lock_guard lk(lock_);
  const auto now = now_();
  if (!done && !force && now - last_ < 100ms) return;
  // A held-back report leaves this alone, and tick() does not touch it.
  last_ = now;
  send_locked(*ws, items, floor, done);
}

void DecodeProgressReporter::tick(uint64_t items, uint8_t floor) {
  auto ws = ws_.lock();
  if (!ws) return;
  std::lock_guard lk(lock_);
  send_locked(*ws, items, floor, false);
}

// Clears only the maximum. The rate limit carries over, so an early report of the new run still
// needs `force` or `done`.
void DecodeProgressReporter::restart() {
  std::lock_guard lk(lock_);
  highest_ = 0;
}

// The caller holds `lock_`.
void DecodeProgressReporter::send_locked(Workspace& ws, uint64_t items, uint8_t floor, bool done) {
  // A capture that grows past the decoded end lowers the ratio; what was sent stands.
  highest_ = std::max(highest_, progress_percent(floor, *output_, ws));
  const DecodeProgressState now{highest_, items, sub_items_->load(), done};
  last_sent_->set(now);
  ws.send(decode_progress_message(instance_id_, now.progress, now.items, now.sub_items, now.done));
}

void decoder_log_sink(const std::string& prefix, const std::weak_ptr<Workspace>& weak,
                      const std::vector<std::string>& lines, bool to_server_log) {
  // With the workspace gone, lines reach the server log or, if `to_server_log` is false, are
  // dropped.
  auto ws = weak.lock();
  for (const auto& line : lines) {
    const std::string text = fmt::format("{}: {}", prefix, line);
    if (ws) ws->log(text, to_server_log);
    else if (to_server_log) log_line(false, text);
  }
}

}  // namespace quarvel
