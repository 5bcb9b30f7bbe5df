// Makes the run summaries of the workspace's capture in the background: as
// runs seal while a capture grows, and once after a capture is put in place
// (a loaded file, a duplicate, an applied overlay). A measurement then finds
// all but the newest runs summarised. One filler at a time, on a thread of
// the workspace's gate, with one helper thread per busy pass; it never
// runs on a capture's writer thread and holds no lock while it works.
#pragma once

#include <chrono>
#include <memory>

namespace quarvel {

class Workspace;

class RunSummaries {
 public:
  static constexpr std::chrono::milliseconds kPoll{20};  // while a capture runs and nothing new sealed

  RunSummaries();
  // A session was put in place or a capture started: a filler looks at the
  // workspace's session again, and one is started when none runs.
  void kick(Workspace& ws);

  struct State;  // shared with the filler, which may outlive the workspace

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarvel
