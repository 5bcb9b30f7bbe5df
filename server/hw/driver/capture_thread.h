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

#include "device/capture_session.h"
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

// A capture's thread body: its stores, status and stop request.
using CaptureBody =
    std::function<void(std::vector<TrsStoreRef> stores, std::shared_ptr<CaptureStatus> status, std::stop_token stop)>;

// New stores, status and stop request, and the body started on them; a
// thread that cannot be started fails the status.
CaptureSession start_capture_thread(size_t channels, CaptureThreads& threads,
                                    const ::quarvel::demo::ThreadStarter& starter, CaptureBody body);

}  // namespace quarvel::hw
