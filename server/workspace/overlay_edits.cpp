// The workspace's overlay editor: opening a drawing over the current data,
// and applying it as the job "overlay", which rebuilds every edited row
// from a snapshot without holding any workspace lock.
#include "workspace/overlay_edits.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "protocol/server_msg.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel {
namespace {

constexpr std::string_view kCapturingDraw = "an acquisition is running: stop it before drawing.";
constexpr std::string_view kCapturingApply = "an acquisition is running: stop it before applying the overlay.";
constexpr std::string_view kNoSamples = "this workspace holds no samples to draw over.";
constexpr std::string_view kNoOverlay = "no overlay is being drawn.";

// Progress of the rebuilt rows: sent at once, then when it reaches the
// total or at least 100 ms after the previous send.
class RowProgress {
 public:
  // The message counts in 32 bits; a workspace has far fewer rows, and a
  // count beyond that would stay at its largest value rather than wrap.
  RowProgress(Workspace& ws, size_t total)
      : ws_(ws), total_(static_cast<uint32_t>(std::min<size_t>(total, UINT32_MAX))) {
    send();
  }
  void step() {
    if (done_ < total_) ++done_;
    if (done_ == total_ || std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(100)) send();
  }

 private:
  void send() {
    last_ = std::chrono::steady_clock::now();
    ws_.send(server_msg_to_json(server_msg::IoProgress{"overlay", done_, total_}));
  }
  Workspace& ws_;
  uint32_t total_;
  uint32_t done_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

std::optional<std::string> start_overlay(Workspace& ws) {
  if (ws.capture().is_capturing()) return std::string(kCapturingDraw);
  const std::optional<CaptureSession> s = ws.capture().session();
  const int64_t capture_samples = s ? static_cast<int64_t>(s->status->last_sample.load()) : 0;
  const auto [generator_stores, generator_samples] = ws.generation().snapshot();
  if (capture_samples < 1 && generator_samples < 1) return std::string(kNoSamples);
  ws.overlay().open(OverlaySession::open(generator_stores.size(), capture_samples, generator_samples));
  return std::nullopt;
}

std::optional<std::string> apply_overlay(Workspace& ws, const std::stop_token& stop) {
  if (ws.capture().is_capturing()) return std::string(kCapturingApply);
  std::optional<OverlaySession> o = ws.overlay().take();
  if (!o) return std::string(kNoOverlay);
  const uint64_t n = o->channel_count;
  const std::vector<uint16_t> capture_rows = overlay::edited_channels(o->rows, 0, n);
  const std::vector<uint16_t> generator_rows = overlay::edited_generator_rows(o->rows, n, 0, n);
  if (capture_rows.empty() && generator_rows.empty()) return std::nullopt;
  RowProgress progress(ws, capture_rows.size() + generator_rows.size());

  if (!generator_rows.empty()) {
    const auto [stores, samples] = ws.generation().snapshot();
    std::vector<std::pair<uint16_t, TrsStoreRef>> rebuilt;
    for (uint16_t g : generator_rows) {
      if (stop.stop_requested()) return std::string("cancelled");
      if (g >= stores.size()) continue;
      rebuilt.emplace_back(g, overlay::apply_edits(stores[g]->snapshot(), o->rows[n + g], samples));
      progress.step();
    }
    ws.set_generator_rows(std::move(rebuilt));
    ws.log(fmt::format("signal overlay applied to {} generation row(s)", generator_rows.size()));
  }

  if (!capture_rows.empty()) {
    const std::optional<CaptureSession> s = ws.capture().session();
    if (!s) return std::string(kNoSamples);
    std::vector<TrsStoreRef> stores = s->stores;
    const auto length = static_cast<int64_t>(s->status->last_sample.load());
    for (uint16_t c : capture_rows) {
      if (stop.stop_requested()) return std::string("cancelled");
      if (c >= stores.size()) continue;
      stores[c] = overlay::apply_edits(stores[c]->snapshot(), o->rows[c], length);
      progress.step();
    }
    auto status = std::make_shared<CaptureStatus>();
    status->last_sample = static_cast<uint64_t>(std::max<int64_t>(length, 0));
    status->set_state(CaptureState::done);
    ws.set_session(CaptureSession::create(std::move(stores), status, std::stop_source{}));
    const uint64_t gen = ws.capture().raise_data_gen();
    std::vector<uint16_t> edited = ws.config().edited_channels();
    for (uint16_t c : capture_rows)
      if (std::find(edited.begin(), edited.end(), c) == edited.end()) edited.push_back(c);
    std::sort(edited.begin(), edited.end());
    ws.config().set_edited_channels(std::move(edited));
    // The one dirty path: the first change announces the file state.
    ws.mark_dirty();
    ws.log(fmt::format("signal overlay applied to {} channel(s)", capture_rows.size()));
    ws.send(capture_config_message(ws));
    ws.send(state_message("done", length, gen));
    // The measures read the old stores: they are computed again over the new ones.
    ws.recompute_measures();
  }
  return std::nullopt;
}

void send_overlay(Workspace& ws) { ws.send(ws.overlay().message()); }

}  // namespace quarvel
