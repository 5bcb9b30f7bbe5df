// What the device jobs keep beside each workspace: whether its firmware
// update runs, with that update's own cancel flag, and whether the automatic
// firmware check of its device has been made. One process-wide table behind
// one mutex, held only for short look-ups; the entries of workspaces that
// are gone are dropped as the table is used.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "workspace/workspace.h"

namespace quarvel::devjobs {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class JobBook {
 public:
  static JobBook& process();

  // Claims the workspace's update in one step: its update flag is set (a
  // capture start refuses then) and a fresh cancel flag is returned, so a
  // cancel that comes before the job runs still reaches it. None when an
  // update already runs.
  CancelFlag claim_update(Workspace& ws);
  void end_update(Workspace& ws);
  // Raises the running update's cancel flag; false when none runs.
  bool cancel_update(const Workspace& ws);

  // True exactly once for a workspace that drives a hardware device: a
  // workspace is bound to its device once, when it is made or when a file
  // workspace is attached.
  bool take_firmware_check(const Workspace& ws);

 private:
  struct Entry {
    std::weak_ptr<const Workspace> owner;
    CancelFlag update;  // set while an update runs
    bool checked = false;
  };
  Entry& entry_locked(const Workspace& ws);

  std::mutex lock_;
  std::map<const Workspace*, Entry> entries_;
};

}  // namespace quarvel::devjobs
