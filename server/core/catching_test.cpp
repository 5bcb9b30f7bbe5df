/*
 * Checks the guarded runner by throwing from small lambdas and comparing what reached the failure
 * hook, in order, through a FailureRecorder. The recorder must exist before the first guarded run,
 * or that failure is not recorded.
 */
#include "core/catching.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "core/failure_recorder.h"

namespace quarvel {
namespace {

using Seen = std::vector<std::pair<std::string, std::string>>;

TEST(Catching, EveryThrowIsCaughtAndReportedWithItsText) {
  testing_doubles::FailureRecorder rec;
  run_guarded("a", [] { throw std::runtime_error("broke"); });
  run_guarded("b", [] { throw std::bad_alloc(); });
  // An int has no what(), so the fixed fallback text is expected.
  run_guarded("c", [] { throw 7; });
  bool ran = false;
  run_guarded("d", [&] { ran = true; });
  EXPECT_TRUE(ran);
  // Exactly three entries also proves that "d", which did not throw, reported nothing.
  EXPECT_EQ(rec.seen(), (Seen{{"a", "broke"}, {"b", "std::bad_alloc"}, {"c", "unknown exception"}}));
}

TEST(Catching, TheTidyUpGetsTheTextAndIsGuardedToo) {
  testing_doubles::FailureRecorder rec;
  std::string tidied;
  run_guarded("job", [] { throw std::runtime_error("x"); }, [&](const std::string& t) { tidied = t; });
  EXPECT_EQ(tidied, "x");
  run_guarded("quiet", [] {}, [&](const std::string&) { tidied = "called"; });
  EXPECT_EQ(tidied, "x");  // only after a failure
  run_guarded("twice", [] { throw std::runtime_error("first"); },
              [](const std::string&) { throw std::runtime_error("second"); });
  // A throwing tidy-up adds a second report under the same name.
  EXPECT_EQ(rec.seen(), (Seen{{"job", "x"}, {"twice", "first"}, {"twice", "second"}}));
}

}  // namespace
}  // namespace quarvel
