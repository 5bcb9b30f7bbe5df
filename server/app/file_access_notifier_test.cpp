/*
 * Checks the callback slot and the event it sends.
 */
#include "app/file_access_notifier.h"

#include <gtest/gtest.h>

namespace quarvel::app {
namespace {

// One test walks through all states in order, because the process-wide slot cannot be emptied
// again for a second one.
TEST(FileAccessNotifier, FilledOnceTellsEveryClientAndDropsWhenNobodyListens) {
  ServerEvents events(kServerEventCapacity);
  notify_file_access("early.js", "/x");  // an empty slot does nothing
  ASSERT_TRUE(set_file_access_notifier(file_access_notifier(events)));
  int later_calls = 0;
  EXPECT_FALSE(set_file_access_notifier([&](std::string_view, std::string_view) { ++later_calls; }));

  notify_file_access("nobody.js", "/y");  // no receiver: dropped, not queued
  // Subscribing only after the "nobody.js" call shows that this call left nothing behind.
  auto r = events.subscribe();
  notify_file_access("uart.js", "/home/u/data.bin");
  EXPECT_EQ(*r.try_recv().message(),
            R"({"type":"script_file_access_request","file_name":"uart.js","path":"/home/u/data.bin"})");
  EXPECT_TRUE(r.try_recv().is_empty());
  EXPECT_EQ(later_calls, 0);
}

}  // namespace
}  // namespace quarvel::app
