#include "core/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

}  // namespace
}  // namespace quarvel
