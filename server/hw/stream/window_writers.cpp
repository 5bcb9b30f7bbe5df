/*
 * Passes a stream window's output on to one writer per channel and keeps the capture's status in
 * step, starting afresh whenever a window starts.
 */
#include "hw/stream/window_writers.h"

#include "core/log.h"

namespace quarvel::hw {

WindowWriters::WindowWriters(std::vector<TrsStoreRef>& stores, std::shared_ptr<CaptureStatus> status,
                             DataGenHandle data_gen, std::string family, bool has_trigger)
    : status_(std::move(status)), data_gen_(std::move(data_gen)), family_(std::move(family)), has_trigger_(has_trigger) {
  writers_.reserve(stores.size());
  for (auto& s : stores) writers_.push_back(s->writer());
}

void WindowWriters::window_started(uint64_t s, uint64_t start, uint64_t pre, uint64_t) {
  for (auto& w : writers_) w.reset();
  // A re-armed capture replaces the data the clients hold.
  if (triggers_++ && data_gen_) data_gen_->fetch_add(1);
  status_->last_sample.store(0);
  // Keeps publish_all() from reporting the former window's end before the first hold of this one.
  held_.reset();
  log_info("{} trig: t_stream={} pre-trig kept={}/{}", family_, s, s - start, pre);
  // Stored relative to the window: stream sample 50001 in a window from 25001 gives 25000.
  if (has_trigger_) status_->trigger_sample.store(static_cast<int64_t>(s - start));
}

void WindowWriters::hold(uint64_t end, uint32_t levels, bool publish) {
  for (size_t ch = 0; ch < writers_.size(); ++ch) {
    writers_[ch].hold_until(end, (levels >> ch) & 1);
    if (publish) writers_[ch].publish();
  }
  held_ = end;
  // Stored after the channels are published, so the status does not run ahead of them.
  if (publish) status_->last_sample.store(end);
}

void WindowWriters::publish_all() {
  for (auto& w : writers_) w.publish();
  if (held_) status_->last_sample.store(*held_);
}

}  // namespace quarvel::hw
