// Where a hardware capture thread runs: on the workspace's own thread
// starter when it offers one (its gate joins it), else on a thread this
// object owns and joins when it goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/demo.h"

namespace quarvel::hw {

class CaptureThreads {
 public:
  CaptureThreads() = default;
  CaptureThreads(const CaptureThreads&) = delete;
  ~CaptureThreads() = default;  // joins every thread

  // False when no thread could be started.
  bool start(const ::quarvel::demo::ThreadStarter& starter, std::function<void()> body);

 private:
  struct Owned {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex lock_;
  std::vector<Owned> threads_;
};

}  // namespace quarvel::hw
