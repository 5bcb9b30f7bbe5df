// The workspace's exclusive job slot ("export", "overlay") and the cancel
// request of its long jobs, behind one lock.
#pragma once

#include <string>

#include "core/ranked_mutex.h"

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
  void clear_export_cancel();

 private:
  mutable RankedMutex lock_{lock_rank::part, "job slot"};
  bool running_ = false;
  const char* name_ = "export";
  bool io_cancel_ = false;
  bool export_cancel_ = false;
};

}  // namespace quarvel
