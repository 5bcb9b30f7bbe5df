// The messages a workspace test's receiver holds, for the tests of every
// component that drives a workspace.
#pragma once

#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace quarvel::test_events {

// Every message received so far, oldest first.
inline std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

}  // namespace quarvel::test_events
