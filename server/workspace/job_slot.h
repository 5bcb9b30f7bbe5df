// The workspace's exclusive job slot ("export", "overlay") and the cancel
// request of its long jobs, behind one lock. A save or load registers a
// cancel flag of its own while it runs: `cancel_io` raises the flags of the
// file jobs running at that moment and is not remembered for later ones, so
// a stray cancel never stops an unrelated job that starts afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/ranked_mutex.h"

namespace quarvel {

class IoTicket;

class JobSlot {
 public:
  // False while a job holds the slot.
  bool begin(const char* name);
  void end();
  bool running() const;
  // Why a gated request must wait while the job runs.
  std::string busy_text() const;

  using CancelFlag = std::shared_ptr<std::atomic<bool>>;
  // A save or load starts: its own cancel flag, raised by request_cancel
  // until end_io.
  CancelFlag begin_io();
  void end_io(const CancelFlag& flag);
  // A save or load holds a ticket (it ends after the job's io_done is sent).
  bool io_running() const;
  // The same, held for as long as the ticket lives.
  IoTicket io_ticket();

  // `cancel_io`: the running file jobs and export stop at their next check.
  void request_cancel();
  // Whether a running file job has been asked to stop.
  bool io_cancel_requested() const;
  bool export_cancel_requested() const;
  void clear_export_cancel();

 private:
  mutable RankedMutex lock_{lock_rank::part, "job slot"};
  bool running_ = false;
  const char* name_ = "export";
  std::vector<CancelFlag> io_jobs_;
  bool export_cancel_ = false;
};

// A save or load while it runs: `cancel_io` raises its flag; one that
// starts later has a flag of its own.
class IoTicket {
 public:
  explicit IoTicket(JobSlot& slot) : slot_(&slot), flag_(slot.begin_io()) {}
  IoTicket(const IoTicket&) = delete;
  IoTicket& operator=(const IoTicket&) = delete;
  ~IoTicket() { slot_->end_io(flag_); }
  bool cancelled() const { return flag_->load(); }

 private:
  JobSlot* slot_;
  JobSlot::CancelFlag flag_;
};

inline IoTicket JobSlot::io_ticket() { return IoTicket(*this); }

}  // namespace quarvel
