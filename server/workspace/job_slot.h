// The workspace's exclusive job slot ("export", "overlay") and the cancel
// request of its long jobs, behind one lock.
#pragma once

#include <mutex>
#include <string>

namespace quarvel {

class JobSlot {
 public:
  // False while a job holds the slot.
  bool begin(const char* name);
  void end();
  bool running() const;
  // Why a gated request must wait while the job runs.
  std::string busy_text() const;

  // `cancel_io`: the running file job and export stop at their next check.
  void request_cancel();
  bool io_cancel_requested() const;
  bool export_cancel_requested() const;

 private:
  mutable std::mutex lock_;
  bool running_ = false;
  const char* name_ = "export";
  bool io_cancel_ = false;
  bool export_cancel_ = false;
};

}  // namespace quarvel
