/*
 * Counts the steps of an operation and hands each count as JSON to a send function, dropping those
 * that follow the last one too closely.
 */
#include "project/io_progress.h"

#include <algorithm>
#include <utility>

#include "protocol/server_msg.h"
#include "workspace/workspace.h"

namespace quarvel {

// The last send is dated a second back, so the first step after the opening 0 isn't held back
// either.
IoProgress::IoProgress(Send sink, const char* op, uint32_t total)
    : send_(std::move(sink)), op_(op), total_(std::max<uint32_t>(total, 1)), last_sent_(Clock::now() - std::chrono::seconds(1)) {
  send();
}

// The sink keeps a reference, so the workspace must outlive this object.
IoProgress::IoProgress(Workspace& ws, const char* op, uint32_t total)
    : IoProgress([&ws](std::string text) { ws.send(std::move(text)); }, op, total) {}

void IoProgress::set(uint32_t n) {
  done_ = std::min(n, total_);
  throttled(n >= total_);
}

void IoProgress::step() {
  // Stops at the maximum instead of wrapping to 0.
  if (done_ < UINT32_MAX) ++done_;
  throttled(done_ >= total_);
}

void IoProgress::throttled(bool final_state) {
  const Clock::time_point now = Clock::now();
  if (!final_state) {
    // A clock that reads earlier than the last message counts as no time.
    const auto elapsed = now > last_sent_ ? now - last_sent_ : Clock::duration::zero();
    if (elapsed < kInterval) return;
  }
  last_sent_ = now;
  send();
}

void IoProgress::send() const { send_(server_msg_to_json(server_msg::IoProgress{op_, done_, total_})); }

}  // namespace quarvel
