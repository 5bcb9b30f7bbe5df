#include "core/ranked_mutex.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(RankedMutex, OuterThenInnerIsAllowed) {
  RankedMutex outer(1, "outer"), inner(2, "inner");
  {
    std::lock_guard a(outer);
    std::lock_guard b(inner);
  }
  // Released in any order, then taken again.
  outer.lock();
  inner.lock();
  outer.unlock();
  inner.unlock();
  std::lock_guard b(inner);
}

#ifndef NDEBUG
TEST(RankedMutexDeathTest, AWrongOrderAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RankedMutex outer(1, "outer"), inner(2, "inner"), peer(2, "peer");
  EXPECT_DEATH(
      {
        std::lock_guard b(inner);
        std::lock_guard a(outer);
      },
      "lock order violated: \"outer\" \\(rank 1\\) taken while \"inner\" \\(rank 2\\) is held");
  // Two locks of the same place are never held together.
  EXPECT_DEATH(
      {
        std::lock_guard b(inner);
        std::lock_guard c(peer);
      },
      "\"peer\" \\(rank 2\\) taken while \"inner\"");
}
#endif

}  // namespace
}  // namespace quarvel
