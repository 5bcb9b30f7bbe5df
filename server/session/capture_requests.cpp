#include "session/capture_requests.h"

#include <chrono>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "capture/capture.h"
#include "protocol/server_msg.h"
#include "query/query.h"
#include "session/blocking_jobs.h"

namespace quarvel::session {
namespace {

using Clock = std::chrono::steady_clock;

uint64_t micros_since(Clock::time_point start) {
  auto d = Clock::now() - start;
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

}  // namespace

Handled start_capture(ConnectionSession& s, req::StartCapture& r, std::string_view) {
  // A negative count asks for the least there is.
  std::optional<uint64_t> samples;
  if (r.samples) samples = *r.samples < 0 ? 0 : static_cast<uint64_t>(*r.samples);
  capture::start(*s.workspace, samples, r.sample_rate, r.capture);
  co_return true;
}

Handled stop_capture(ConnectionSession& s, req::StopCapture&, std::string_view) {
  s.workspace->stop_capture();
  co_return true;
}

std::string tile_log_line(const req::Tile& r, uint64_t render_us, uint64_t send_us) {
  return fmt::format("tile id={} spp={:.0f} w={} ch={} render={}µs send={}µs", r.id, r.spp, r.width, r.channels.size(),
                     render_us, send_us);
}

// A tile of many rows and columns renders on the blocking pool under the
// server's gate, so that the network threads go on serving the other
// connections; it is sent from this connection's executor. Refused (the
// server stops) or failed, it answers with a frame without rows, which no
// client takes for the tile.
Handled tile(ConnectionSession& s, req::Tile& r, std::string_view) {
  const auto render_start = Clock::now();
  std::vector<uint8_t> frame;
  if (query::tile_is_heavy(r)) {
    std::function<std::vector<uint8_t>(const std::stop_token&)> job = [ws = s.workspace, r](const std::stop_token&) {
      return query::tile(*ws, r);
    };
    Result<std::vector<uint8_t>, JobFailure> out =
        co_await await_job<std::vector<uint8_t>>(s.runtime, s.server->gate, "tile", std::move(job));
    frame = out ? std::move(*out) : query::tile_without_rows(r.id);
  } else {
    frame = query::tile(*s.workspace, r);
  }
  const uint64_t render_us = micros_since(render_start);
  const auto send_start = Clock::now();
  if (!co_await s.sink.send_binary(frame)) co_return false;
  log_line(false, tile_log_line(r, render_us, micros_since(send_start)));
  co_return true;
}

Handled next_transition(ConnectionSession& s, req::NextTransition& r, std::string_view) {
  std::optional<int64_t> sample = query::next_transition(*s.workspace, r.channel, r.from, r.dir, r.generator);
  const std::string text = server_msg_to_json(server_msg::NextTransition{r.id, sample});
  co_return co_await s.sink.send_text(text);
}

Handled transitions(ConnectionSession& s, req::Transitions& r, std::string_view) {
  const std::vector<uint8_t> frame = query::transitions(*s.workspace, r.id, r.channel, r.from, r.to, r.max, r.generator);
  co_return co_await s.sink.send_binary(frame);
}

}  // namespace quarvel::session
