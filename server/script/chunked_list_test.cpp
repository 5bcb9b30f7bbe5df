#include "script/chunked_list.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace quarvel::script {
namespace {

struct Rec {
  uint64_t v;
};

// Records across the small first chunk and two big ones read back in place,
// and a cleared list fills again.
TEST(ChunkedList, ReadsBackAcrossChunkEnds) {
  using L = ChunkedList<Rec>;
  L list;
  const size_t n = L::kFirst + 2 * L::kChunk + 3;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < n; ++i) list.push_back({i * 3 + round});
    ASSERT_EQ(list.size(), n);
    for (size_t i : {size_t{0}, L::kFirst - 1, L::kFirst, L::kFirst + L::kChunk - 1, L::kFirst + L::kChunk,
                     L::kFirst + 2 * L::kChunk, n - 1})
      EXPECT_EQ(list[i].v, i * 3 + round) << i;
    EXPECT_EQ(list.back().v, (n - 1) * 3 + round);
    list.clear();
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
}  // namespace quarvel::script
