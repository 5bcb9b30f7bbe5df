/*
 * Checks the channel through its public calls alone: who receives a text, what a slow receiver
 * loses, and that concurrent senders lose nothing within the capacity. Each receiver is drained
 * with try_recv, whose three outcomes text_of flattens into comparable strings.
 */
#include "app/server_events.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quarvel::app {
namespace {

std::string text_of(ServerEventReceiver::Received r) {
  if (auto* s = std::get_if<std::string>(&r)) return *s;
  if (auto* l = std::get_if<ServerEventReceiver::Lagged>(&r)) return "lagged " + std::to_string(l->missed);
  return "empty";
}

TEST(ServerEvents, SendsReachTheReceiversThatExistThen) {
  auto ch = ServerEventChannel::create(4);
  ch->send("before anyone");  // dropped, not queued for later receivers
  auto a = ch->subscribe();
  ch->send("one");
  auto b = ch->subscribe();
  ch->send("two");
  EXPECT_EQ(text_of(a->try_recv()), "one");
  EXPECT_EQ(text_of(a->try_recv()), "two");
  EXPECT_EQ(text_of(a->try_recv()), "empty");
  // The second receiver subscribed after "one" was sent, so its first text is "two" although "one"
  // is still in the ring.
  EXPECT_EQ(text_of(b->try_recv()), "two");
  EXPECT_EQ(text_of(b->try_recv()), "empty");
}

TEST(ServerEvents, ALaggingReceiverLosesTheOldestAndLearnsHowMany) {
  auto ch = ServerEventChannel::create(3);
  auto r = ch->subscribe();
  for (int i = 1; i <= 5; ++i) ch->send(std::to_string(i));
  EXPECT_EQ(text_of(r->try_recv()), "lagged 2");
  EXPECT_EQ(text_of(r->try_recv()), "3");
  EXPECT_EQ(text_of(r->try_recv()), "4");
  EXPECT_EQ(text_of(r->try_recv()), "5");
  EXPECT_EQ(text_of(r->try_recv()), "empty");
}

TEST(ServerEvents, ReceiversCountAndSendersFromManyThreads) {
  auto ch = ServerEventChannel::create(64);
  auto r = ch->subscribe();
  {
    auto other = ch->subscribe();
    EXPECT_EQ(ch->receiver_count(), 2u);
  }
  EXPECT_EQ(ch->receiver_count(), 1u);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 16; ++i) ch->send("x");
    });
  for (auto& t : senders) t.join();
  int got = 0;
  while (std::holds_alternative<std::string>(r->try_recv())) ++got;
  // Four threads sending 16 texts each fill the capacity of 64 exactly. One more text would make
  // the first try_recv return Lagged and end the loop with a count of 0.
  EXPECT_EQ(got, 64);
}

}  // namespace
}  // namespace quarvel::app
