// What a stream window writes to: the capture's channel writers, its status
// and the workspace's data generation. Shared by the Heron and Egret
// capture threads; one writer thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/capture_session.h"
#include "hw/driver/capture_start.h"
#include "hw/stream/stream_window.h"
#include "trs/trs_store.h"

namespace quarvel::hw {

class WindowWriters {
 public:
  // `family` starts the trigger trace line ("heron", "egret").
  WindowWriters(std::vector<TrsStoreRef>& stores, std::shared_ptr<CaptureStatus> status, DataGenHandle data_gen,
                std::string family, bool has_trigger);

  void window_started(uint64_t s, uint64_t start, uint64_t pre, uint64_t length);
  void push(uint64_t position, uint32_t channel, bool level) { writers_[channel].push(position, level); }
  void push_run(uint64_t position, uint32_t channel, const RunMask& mask, bool first_level) {
    writers_[channel].push_run(position, mask, first_level);
  }
  void hold(uint64_t end, uint32_t levels, bool publish);
  // Publishes every channel and reports how far they reach.
  void publish_all();
  uint64_t triggers() const { return triggers_; }
  CaptureStatus& status() { return *status_; }

 private:
  std::vector<TrsWriter> writers_;
  std::shared_ptr<CaptureStatus> status_;
  DataGenHandle data_gen_;
  std::string family_;
  bool has_trigger_;
  uint64_t triggers_ = 0;
  std::optional<uint64_t> held_;  // where the channels were last extended to
};

}  // namespace quarvel::hw
