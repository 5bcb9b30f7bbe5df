/*
 * Runs both sides of the one-instance rule within a single process: taking, refusing and releasing
 * the lock, then passing requests over the real socket. This works because an flock belongs to the
 * opened file, not to the process, so a second acquire here conflicts just as one from another
 * program would.
 */
#include "desktop/core/instance.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "desktop/core/test_support.h"

namespace quarvel::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = InstanceLock::Outcome;

TEST(Instance, OneLockPerDataFolder) {
  testing::TempDir tmp;
  const fs::path data = tmp.path() / "data" / "Quarvel-v6";
  auto first = InstanceLock::acquire(data);
  ASSERT_EQ(first.outcome, Outcome::Acquired) << first.reason;
  EXPECT_EQ(InstanceLock::acquire(data).outcome, Outcome::HeldElsewhere);
  // Another data folder is another program.
  EXPECT_EQ(InstanceLock::acquire(tmp.path() / "other").outcome, Outcome::Acquired);
  // The lock object stays alive; the release alone must free the folder.
  first.lock->release();
  EXPECT_EQ(InstanceLock::acquire(data).outcome, Outcome::Acquired);
}

TEST(Instance, AFolderThatCannotBeMadeDoesNotBlockTheStart) {
  testing::TempDir tmp;
  testing::write_file(tmp.path() / "file", "x");
  // The parent is a regular file, so the folder cannot be created whatever rights the test runs
  // with.
  const auto r = InstanceLock::acquire(tmp.path() / "file" / "data");
  EXPECT_EQ(r.outcome, Outcome::Unavailable);
  EXPECT_FALSE(r.reason.empty());
}

TEST(Instance, ALaterStartReachesTheRunningOne) {
  testing::TempDir tmp;
  const auto socket = instance_socket_path(tmp.path());
  ASSERT_TRUE(socket);
  // A socket file left by a program that ended is taken over.
  testing::write_file(*socket, "stale");
  std::mutex m;
  std::vector<InstanceRequest> got;
  {
    // The handler runs on the service's thread, hence the mutex around the vector.
    InstanceService service(*socket, [&](InstanceRequest r) {
      std::lock_guard l(m);
      got.push_back(std::move(r));
    });
    ASSERT_EQ(service.error(), "");
    EXPECT_TRUE(ask_running_instance(*socket, {}, 10s));
    EXPECT_TRUE(ask_running_instance(*socket, {"/captures/bench.quarv"}, 10s));
  }
  // The answer is sent before the handler runs, so an answered request may not be in the vector
  // yet. Leaving the block above joined the thread, which makes the count final.
  std::lock_guard l(m);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].file);
  EXPECT_EQ(got[1].file, std::optional<std::string>("/captures/bench.quarv"));
}

TEST(Instance, NobodyListening) {
  testing::TempDir tmp;
  const auto socket = instance_socket_path(tmp.path());
  ASSERT_TRUE(socket);
  // No socket file exists, so the attempts fail until the 300 ms have passed.
  EXPECT_FALSE(ask_running_instance(*socket, {}, 300ms));
  // A path beyond what a local socket takes has no socket at all.
  EXPECT_FALSE(instance_socket_path(tmp.path() / std::string(120, 'x')));
}

}  // namespace
}  // namespace quarvel::desktop
