/*
 * Exercises Result with a move-only value, with errors, and in its void form.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarvel {
namespace {

enum class E { bad, worse };

Result<std::unique_ptr<int>, E> make(bool ok) {
  if (!ok) return err(E::worse);
  // A unique_ptr cannot be copied, so this needs the constructor taking T&&.
  return std::make_unique<int>(7);
}

TEST(Result, ValueErrorAndMoveOnly) {
  auto good = make(true);
  ASSERT_TRUE(good);
  // The first star opens the Result, the second the pointer.
  EXPECT_EQ(**good, 7);
  auto bad = make(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), E::worse);

  Result<void, std::string> v;
  EXPECT_TRUE(v);
  Result<void, std::string> f = err(std::string("no"));
  EXPECT_EQ(f.error(), "no");
  Result<int, E> i = err(E::bad);
  EXPECT_EQ(i.value_or(3), 3);
}

}  // namespace
}  // namespace quarvel
