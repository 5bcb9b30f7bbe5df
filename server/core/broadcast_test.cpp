/*
 * Exercises the broadcast channel from both ends: delivery, loss, skipping, closing, ready
 * callbacks and blocking receives. Most tests run on one thread with a tiny capacity, so each
 * receiver's position and the number of lost messages can be worked out by hand. The last test
 * runs several senders against receivers of different speeds and checks order and totals instead
 * of exact sequences.
 */
#include "core/broadcast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quarvel {
namespace {

using namespace std::chrono_literals;
// Receives until the first result that is not a message, and that result is used up too. A pending
// lag report would therefore end the drain at once with nothing collected, so tests take the
// report first.
template <class Rx>
auto drain(Rx& rx) {
  // The decltype operand is never evaluated, so naming the element type this way receives nothing.
  std::vector<std::decay_t<decltype(rx.try_recv().message())>> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(r.message());
  return out;
}

TEST(Broadcast, WithoutReceiversTheMessageIsDroppedAndLateReceiversSeeOnlyLaterOnes) {
  Broadcast<std::string> tx(8);
  EXPECT_EQ(tx.send("lost"), 0u);
  auto a = tx.subscribe();
  EXPECT_TRUE(a.try_recv().is_empty());
  EXPECT_EQ(tx.send("one"), 1u);
  // The dropped "lost" took no sequence number, so "one" is 0 and this receiver starts at 1, which
  // is "two".
  auto b = tx.subscribe();
  EXPECT_EQ(tx.send("two"), 2u);
  EXPECT_EQ(drain(a), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(drain(b), (std::vector<std::string>{"two"}));
  EXPECT_TRUE(a.try_recv().is_empty());
}

TEST(Broadcast, SharedTextReachesEveryReceiverAsTheOneCopy) {
  Broadcast<SharedText> tx(8);
  auto a = tx.subscribe();
  auto b = tx.subscribe();
  auto text = std::make_shared<const std::string>("event");
  // The address is taken before the send because the move leaves `text` null.
  const std::string* bytes = text.get();
  tx.send(std::move(text));
  auto ra = a.try_recv();
  auto rb = b.try_recv();
  ASSERT_TRUE(ra.is_message() && rb.is_message());
  EXPECT_EQ(ra.message().get(), bytes);
  EXPECT_EQ(rb.message().get(), bytes);
}

TEST(Broadcast, ReceiverGoneMeansNoReceiverCounted) {
  Broadcast<std::string> tx(8);
  {
    auto a = tx.subscribe();
    EXPECT_EQ(tx.receiver_count(), 1u);
  }
  EXPECT_EQ(tx.receiver_count(), 0u);
  EXPECT_EQ(tx.send("x"), 0u);
  // With no receiver the send stored nothing, so a new subscriber finds nothing from before it.
  auto b = tx.subscribe();
  EXPECT_TRUE(b.try_recv().is_empty());
}

TEST(Broadcast, SlowReceiverLosesTheOldestAndLearnsHowMany) {
  Broadcast<int> tx(4);
  auto slow = tx.subscribe();
  auto fast = tx.subscribe();
  for (int i = 0; i < 10; ++i) {
    tx.send(i);
    auto r = fast.try_recv();
    ASSERT_TRUE(r.is_message());
    EXPECT_EQ(r.message(), i);
  }
  auto r = slow.try_recv();
  ASSERT_TRUE(r.is_lagged());
  // Ten sends into four places leave sequences 6 to 9 held. The receiver was still at 0, so 6 - 0
  // = 6 are lost.
  EXPECT_EQ(r.missed(), 6u);
  for (int want = 6; want < 10; ++want) {
    auto m = slow.try_recv();
    ASSERT_TRUE(m.is_message());
    EXPECT_EQ(m.message(), want);
  }
  EXPECT_TRUE(slow.try_recv().is_empty());
  // A lag is reported once per gap.
  for (int i = 10; i < 15; ++i) tx.send(i);
  auto again = slow.try_recv();
  ASSERT_TRUE(again.is_lagged());
  // The receiver stood at 10 and five more sends moved the oldest held sequence to 11, so just one
  // message is lost.
  EXPECT_EQ(again.missed(), 1u);
  EXPECT_EQ(slow.try_recv().message(), 11);
}

// A lagging receiver caught up by a snapshot: what was held before the
// snapshot is dropped, what is sent after it still arrives.
TEST(Broadcast, SkippingDropsWhatIsHeldAndKeepsWhatFollows) {
  Broadcast<int> tx(4);
  auto slow = tx.subscribe();
  auto other = tx.subscribe();
  for (int i = 0; i < 10; ++i) tx.send(i);
  ASSERT_TRUE(slow.try_recv().is_lagged());
  // The lag report already moved the receiver to 6, so skipping to 10 drops 4.
  EXPECT_EQ(slow.skip_pending(), 4u);
  EXPECT_TRUE(slow.try_recv().is_empty());
  tx.send(10);
  EXPECT_EQ(drain(slow), std::vector<int>{10});
  // Without a lag first, a skip also drops a pending lag report.
  for (int i = 11; i < 20; ++i) tx.send(i);
  // The count is 20 - 11 = 9. It includes the five messages already overwritten, not just the four
  // still held.
  EXPECT_EQ(slow.skip_pending(), 9u);
  EXPECT_TRUE(slow.try_recv().is_empty());
  // The other receiver is untouched.
  ASSERT_TRUE(other.try_recv().is_lagged());
  EXPECT_EQ(drain(other), (std::vector<int>{16, 17, 18, 19}));
}

TEST(Broadcast, ClosesWhenTheLastSenderIsGoneAfterTheBacklogIsRead) {
  auto tx = std::make_unique<Broadcast<int>>(4);
  auto rx = tx->subscribe();
  auto copy = std::make_unique<Broadcast<int>>(*tx);
  tx->send(1);
  // The copy still counts as a sender, so this must not close the channel.
  tx.reset();
  EXPECT_EQ(rx.try_recv().message(), 1);
  EXPECT_TRUE(rx.try_recv().is_empty());  // one sender still there
  copy->send(2);
  copy.reset();
  EXPECT_EQ(rx.try_recv().message(), 2);
  EXPECT_TRUE(rx.try_recv().is_closed());
  // Closed counts as readable, so the blocking receive returns at once, and closed is reported
  // again on each further call.
  EXPECT_TRUE(rx.recv().is_closed());
}

TEST(Broadcast, ReadyCallbackFiresOnceOnSendLagOrClose) {
  Broadcast<int> tx(2);
  auto rx = tx.subscribe();
  int fired = 0;
  rx.on_ready([&] { ++fired; });
  EXPECT_EQ(fired, 0);
  tx.send(1);
  // The callback runs inside send on this thread, so a plain int can be checked right after it.
  EXPECT_EQ(fired, 1);
  tx.send(2);
  EXPECT_EQ(fired, 1);  // one-shot
  rx.on_ready([&] { ++fired; });  // something is ready: runs at once
  EXPECT_EQ(fired, 2);
  // Emptying the receiver matters: with a message still held, the next registration would fire at
  // once and leave nothing to cancel.
  drain(rx);

  rx.on_ready([&] { fired += 10; });
  EXPECT_TRUE(rx.cancel_ready());
  EXPECT_FALSE(rx.cancel_ready());
  tx.send(3);
  EXPECT_EQ(fired, 2);
  drain(rx);

  // Move-only callables are fine (an Asio completion handler is one).
  auto token = std::make_unique<int>(5);
  rx.on_ready([&, t = std::move(token)] { fired += *t; });
  {
    // Moving hands over the one sender without adding to the count, so the end of this block
    // closes the channel. The pending callback then runs and takes `fired` from 2 to 7.
    Broadcast<int> gone = std::move(tx);
  }
  EXPECT_EQ(fired, 7);
  EXPECT_TRUE(rx.try_recv().is_closed());
}

TEST(Broadcast, BlockingReceiveWakesOnSendAndTimesOut) {
  Broadcast<int> tx(4);
  auto rx = tx.subscribe();
  EXPECT_TRUE(rx.recv_for(10ms).is_empty());
  // The delay makes it likely that recv is already waiting when the message comes. The result is
  // the same if it is not, since the message is held until it is read.
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    tx.send(42);
  });
  auto r = rx.recv();
  t.join();
  ASSERT_TRUE(r.is_message());
  EXPECT_EQ(r.message(), 42);
}

// Many senders, a busy receiver and a slow one: each sees every sender's
// messages in that sender's order, and its messages plus its reported losses
// account for every message sent.
TEST(Broadcast, ManySendersFastAndSlowReceivers) {
  constexpr int kSenders = 4, kEach = 5000;
  Broadcast<std::pair<int, int>> tx(64);
  auto fast = tx.subscribe();
  auto slow = tx.subscribe();
  auto idle = tx.subscribe();  // reads only once every sender is done

  // Starting at -1 lets each sender's first index, 0, pass the strictly increasing check.
  std::vector<int> fast_seen(kSenders, -1);
  bool fast_ordered = true;
  uint64_t fast_count = 0;
  uint64_t fast_missed = 0;
  std::thread fast_thread([&] {
    for (;;) {
      auto r = fast.recv();
      if (r.is_closed()) break;
      // A gap may skip indexes but never reorders them, so the order check just carries on after
      // it.
      if (r.is_lagged()) {
        fast_missed += r.missed();
        continue;
      }
      auto [s, i] = r.message();
      if (i <= fast_seen[s]) fast_ordered = false;
      fast_seen[s] = i;
      ++fast_count;
    }
  });
  std::vector<int> slow_seen(kSenders, -1);
  bool slow_ordered = true;
  uint64_t slow_count = 0, slow_missed = 0;
  std::thread slow_thread([&] {
    for (;;) {
      auto r = slow.recv();
      if (r.is_closed()) break;
      if (r.is_lagged()) {
        slow_missed += r.missed();
        continue;
      }
      auto [s, i] = r.message();
      if (i <= slow_seen[s]) slow_ordered = false;
      slow_seen[s] = i;
      ++slow_count;
      // The pauses help this receiver fall more than 64 messages behind, so that it meets lag
      // reports.
      if (slow_count % 16 == 0) std::this_thread::sleep_for(1ms);
    }
  });

  {
    // Each sender thread owns a copy of the channel handle, which is released by the time its
    // thread has been joined.
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
      senders.emplace_back([tx, s]() mutable {
        for (int i = 0; i < kEach; ++i) tx.send({s, i});
      });
    for (auto& t : senders) t.join();
    // Takes over the remaining sender and drops it at the end of the block. Without this the
    // channel would stay open, the receiving loops would never see closed, and the joins below
    // would hang.
    Broadcast<std::pair<int, int>> last = std::move(tx);
  }
  auto first = idle.try_recv();
  ASSERT_TRUE(first.is_lagged());
  // 4 * 5000 - 64 = 19936 messages were overwritten before the first read.
  EXPECT_EQ(first.missed(), uint64_t{kSenders} * kEach - 64);
  int held = 0;
  while (idle.try_recv().is_message()) ++held;
  EXPECT_EQ(held, 64);
  EXPECT_TRUE(idle.try_recv().is_closed());

  // The counters are plain variables written by the receiving threads, so they may be read only
  // after these joins.
  fast_thread.join();
  slow_thread.join();

  EXPECT_TRUE(fast_ordered);
  EXPECT_TRUE(slow_ordered);
  EXPECT_EQ(fast_count + fast_missed, uint64_t{kSenders} * kEach);
  EXPECT_EQ(slow_count + slow_missed, uint64_t{kSenders} * kEach);
}

}  // namespace
}  // namespace quarvel
