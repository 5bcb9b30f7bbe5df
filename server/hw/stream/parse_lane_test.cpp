/*
 * Plays the read loop against live lane threads and checks what the join returns. The usual round
 * takes an empty block from `buffers`, fills it and sends it on `blocks`; the join then closes
 * both channels and waits. The last test uses channels alone, without a thread.
 */
#include "hw/stream/parse_lane.h"

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quarvel::hw {
namespace {

using namespace std::chrono_literals;

// A body that sums every byte it is given, as a parser would decode them.
uint64_t summing(LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
  uint64_t sum = 0;
  while (auto b = blocks.recv()) {
    sum += std::accumulate(b->begin(), b->end(), uint64_t{0});
    // Clearing keeps the vector's capacity, so the same memory goes round again.
    b->clear();
    buffers.send(std::move(*b));
  }
  return sum;
}

TEST(ParseLane, DecodesEveryBlockSentBeforeJoin) {
  auto lane = ParseLane<uint64_t>::spawn("test-parse", summing);
  uint64_t expected = 0;
  for (int i = 0; i < 100; ++i) {
    auto block = lane.buffers().recv();
    ASSERT_TRUE(block);
    block->assign(1000, static_cast<uint8_t>(i));
    expected += 1000u * static_cast<uint8_t>(i);
    ASSERT_TRUE(lane.blocks().send(std::move(*block)));
  }
  // Blocks may still be queued here; the lane drains them before it ends, so the sum is 1000 * (0
  // + ... + 99) = 4950000.
  EXPECT_EQ(std::move(lane).join(), expected);
}

TEST(ParseLane, StopBeforeReadingJoinsAtOnce) {
  auto lane = ParseLane<uint64_t>::spawn("test-parse", summing);
  EXPECT_EQ(std::move(lane).join(), 0u);
}

TEST(ParseLane, OnlyTwoBlocksCirculate) {
  // Declared before the lane, whose body borrows it: the lane is destroyed, and so joined, first.
  std::atomic<bool> release{false};
  auto lane = ParseLane<int>::spawn("test-parse", [&](LaneReceiver<Block>& blocks, LaneSender<Block>& buffers) {
    int n = 0;
    while (auto b = blocks.recv()) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      buffers.send(std::move(*b));
      ++n;
    }
    return n;
  });
  for (int i = 0; i < 2; ++i) {
    auto b = lane.buffers().recv_for(1s);
    ASSERT_TRUE(b);
    lane.blocks().send(std::move(*b));
  }
  // Both blocks are with the lane: the read loop waits, checking its stop
  // flag between time-outs.
  EXPECT_FALSE(lane.buffers().recv_for(20ms));
  // No block could also mean a closed channel; this shows it was the time-out.
  EXPECT_FALSE(lane.buffers().closed());
  release = true;
  EXPECT_TRUE(lane.buffers().recv_for(5s));
  EXPECT_EQ(std::move(lane).join(), 2);
}

TEST(ParseLane, APanickingLaneIsReportedAtJoin) {
  auto lane = ParseLane<int>::spawn("test-parse", [](LaneReceiver<Block>& blocks, LaneSender<Block>&) -> int {
    if (blocks.recv()) throw std::logic_error("parser invariant");
    return 1;
  });
  auto b = lane.buffers().recv();
  lane.blocks().send(std::move(*b));
  // The read loop may go on sending; the blocks are dropped.
  auto second = lane.buffers().recv();
  // This is the second block queued by the spawn, so taking it needed nothing back from the lane.
  lane.blocks().send(std::move(*second));
  EXPECT_EQ(std::move(lane).join(), std::nullopt);
}

TEST(ParseLane, LanesRunSideBySideAndJoinInOrder) {
  std::vector<ParseLane<uint64_t>> lanes;
  // Growing the vector moves running lanes; their threads hold their own channel ends and the
  // shared result, never a pointer to the ParseLane.
  for (int g = 0; g < 4; ++g) lanes.push_back(ParseLane<uint64_t>::spawn("test-parse-" + std::to_string(g), summing));
  for (int round = 0; round < 10; ++round)
    for (size_t g = 0; g < lanes.size(); ++g) {
      auto b = lanes[g].buffers().recv();
      b->assign(10, static_cast<uint8_t>(g + 1));
      lanes[g].blocks().send(std::move(*b));
    }
  // Ten rounds of ten bytes of value g + 1: lane 2 gives 300.
  for (size_t g = 0; g < lanes.size(); ++g) EXPECT_EQ(std::move(lanes[g]).join(), 100u * (g + 1));
}

TEST(LaneChannel, ClosingEitherEnd) {
  auto [tx, rx] = lane_channel<int>();
  tx.send(1);
  tx.send(2);
  tx.close();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_FALSE(rx.closed());
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_TRUE(rx.closed());

  auto [tx2, rx2] = lane_channel<int>();
  rx2.close();
  EXPECT_FALSE(tx2.send(3));
}

}  // namespace
}  // namespace quarvel::hw
