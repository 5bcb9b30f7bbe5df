#include "core/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

namespace quarvel {
namespace {

using namespace std::chrono_literals;

TEST(Gate, ClosingRefusesNewWorkAndStopsTheRunningWork) {
  Gate gate;
  auto pass = gate.enter();
  ASSERT_TRUE(pass);
  EXPECT_FALSE(pass->stop_requested());
  EXPECT_EQ(gate.inside(), 1u);
  gate.begin_close();
  EXPECT_TRUE(pass->stop_requested());
  EXPECT_FALSE(gate.enter());
  EXPECT_FALSE(gate.spawn("late", [](const Gate::Pass&) { ADD_FAILURE() << "ran after closing"; }));
  // Still inside: the deadline passes.
  EXPECT_FALSE(gate.close(10ms));
  pass.reset();
  EXPECT_TRUE(gate.close(10ms));
  EXPECT_EQ(gate.inside(), 0u);
}

TEST(Gate, CloseStopsAndJoinsItsThreads) {
  Gate gate;
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(gate.spawn("worker", [&](const Gate::Pass& p) {
      while (!p.stop_requested()) std::this_thread::sleep_for(1ms);
      ++ended;
    }));
  EXPECT_EQ(gate.inside(), 3u);
  EXPECT_TRUE(gate.close(30s));
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(gate.inside(), 0u);
}

// A thread of the gate that holds the owner's last handle frees the owner,
// gate and all, on its way out.
TEST(Gate, TheLastHandleMayGoOnTheGatesOwnThread) {
  struct Owner {
    Gate gate;
  };
  auto owner = std::make_shared<Owner>();
  // Shared: the thread, detached from itself, may outlive this test.
  auto go = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Owner> weak = owner;
  ASSERT_TRUE(owner->gate.spawn("holder", [held = owner, go](const Gate::Pass&) {
    while (!*go) std::this_thread::sleep_for(1ms);
  }));
  owner.reset();
  *go = true;
  for (int i = 0; i < 20000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(weak.expired());
}

// Also when the handle goes inside the work itself, before the gate hears
// that the work has ended.
TEST(Gate, TheLastHandleMayGoInsideTheWork) {
  struct Owner {
    Gate gate;
  };
  auto slot = std::make_shared<std::shared_ptr<Owner>>(std::make_shared<Owner>());
  std::weak_ptr<Owner> weak = *slot;
  auto go = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE((*slot)->gate.spawn("releaser", [slot, go](const Gate::Pass&) {
    while (!*go) std::this_thread::sleep_for(1ms);
    slot->reset();
  }));
  *go = true;
  for (int i = 0; i < 20000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(weak.expired());
}

// An exception ends that piece of work only; the gate still sees it leave.
TEST(Gate, AThrowLeavesTheGate) {
  Gate gate;
  ASSERT_TRUE(gate.spawn("thrower", [](const Gate::Pass&) { throw 7; }));
  EXPECT_TRUE(gate.close(30s));
}

size_t threads_of_this_process() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  return 0;
}

// Threads whose work has ended are joined at a later spawn, whether they end
// before or after the gate stores their handle, while long work runs on.
TEST(Gate, EndedThreadsAreJoinedAtTheNextSpawn) {
  Gate gate;
  ASSERT_TRUE(gate.spawn("long", [](const Gate::Pass& p) {
    while (!p.stop_requested()) std::this_thread::sleep_for(1ms);
  }));
  const size_t before = threads_of_this_process();
  for (int i = 0; i < 300; ++i) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(gate.spawn("short", [ran, i](const Gate::Pass&) {
      if (i % 2) std::this_thread::sleep_for(100us);  // ends after its handle is stored
      *ran = true;
    }));
    while (!*ran) std::this_thread::yield();
  }
  EXPECT_LE(threads_of_this_process(), before + 3);
  EXPECT_TRUE(gate.close(30s));
  EXPECT_EQ(gate.inside(), 0u);
}

}  // namespace
}  // namespace quarvel
