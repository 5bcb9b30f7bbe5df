#include <gtest/gtest.h>

#include <set>

#include "workspace/workspace.h"

namespace quarvel {
namespace {

// Each flag stands for a different request to a run, so none may alias another.
TEST(RunFlags, SixClearAndIndependent) {
  auto flags = new_run_flags();
  ASSERT_EQ(flags.size(), 6u);
  std::set<const void*> distinct;
  for (const auto& f : flags) {
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->load());
    distinct.insert(f.get());
  }
  EXPECT_EQ(distinct.size(), 6u);
  flags[2]->store(true);
  for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i]->load(), i == 2) << i;
  EXPECT_NE(new_run_flags()[0].get(), flags[0].get());
}

}  // namespace
}  // namespace quarvel
