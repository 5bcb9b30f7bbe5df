#include "script/item_list.h"
#include "script/test_items.h"

#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvel::script {
namespace {

using test_items::item;

// Against a plain stable sort, over enough items to split blocks many times,
// with starts out of order and repeated.
TEST(ItemList, KeepsStartOrderWithArrivalOrderOnTiesAcrossBlockSplits) {
  std::mt19937 rng(7);
  ItemList list;
  std::vector<std::pair<int64_t, int>> model;  // (start, arrival)
  const int n = 5 * static_cast<int>(ItemList::kBlock) + 123;
  for (int i = 0; i < n; ++i) {
    // Mostly ascending, often behind, often equal.
    int64_t s = (i % 3 == 0) ? static_cast<int64_t>(rng() % 2000) : i;
    list.insert(item(s, s + 1, std::to_string(i)));
    model.emplace_back(s, i);
  }
  std::stable_sort(model.begin(), model.end(), [](auto& a, auto& b) { return a.first < b.first; });
  ASSERT_EQ(list.size(), model.size());
  size_t k = 0;
  for (auto c = list.cursor_at(0); list.valid(c); list.advance(c), ++k) {
    ASSERT_EQ(list.get(c).start, model[k].first) << k;
    ASSERT_EQ(list.get(c).text(), std::to_string(model[k].second)) << k;
  }
  EXPECT_EQ(k, model.size());
  for (size_t i : {size_t{0}, size_t{1}, ItemList::kBlock, model.size() - 1})
    EXPECT_EQ(list.at(i).text(), std::to_string(model[i].second)) << i;
  for (int64_t s : {int64_t{-5}, int64_t{0}, int64_t{999}, int64_t{2000}, int64_t{n + 10}}) {
    size_t expect = static_cast<size_t>(
        std::count_if(model.begin(), model.end(), [s](auto& m) { return m.first < s; }));
    EXPECT_EQ(list.count_before(s), expect) << s;
  }
  EXPECT_FALSE(list.valid(list.cursor_at(model.size())));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.count_before(10), 0u);
}

// Every shape of item comes back whole: no text, one empty text, one text,
// several texts with points, texts long enough for a page of their own,
// and enough texts to fill several pages.
TEST(ItemList, ItemsComeBackWhole) {
  std::vector<DecItem> given;
  auto add = [&](DecItem d) { given.push_back(d); };
  add(item(0, 1));
  DecItem empty_text = item(1, 2);
  empty_text.content.push_back("");
  add(empty_text);
  DecItem several = item(2, 3, "first");
  several.content.push_back("second");
  several.points = {{2, 4}, {3, 0}};
  several.channel = 7;
  several.emphasis = 3;
  add(several);
  DecItem points_only = item(3, 4);
  points_only.points = {{3, 1}};
  add(points_only);
  add(item(4, 5, std::string(200'000, 'x')));
  for (int i = 0; i < 40'000; ++i) add(item(5 + i, 6 + i, "text " + std::to_string(i)));
  ItemList list;
  for (const auto& d : given) list.insert(d);
  ASSERT_EQ(list.size(), given.size());
  for (size_t i = 0; i < given.size(); ++i) {
    ASSERT_EQ(list.at(i).item(), given[i]) << i;
    ASSERT_EQ(list.at(i).text(), given[i].content.empty() ? "" : given[i].content[0]) << i;
  }
  list.clear();
  list.insert(item(9, 10, "after clear"));
  EXPECT_EQ(list.at(0).text(), "after clear");
}

std::vector<std::pair<int64_t, std::string>> contents(const ItemBlocks& l) {
  std::vector<std::pair<int64_t, std::string>> v;
  for (auto c = l.cursor_at(0); l.valid(c); l.advance(c)) v.emplace_back(l.get(c).start, std::string(l.get(c).text()));
  return v;
}

// A snapshot keeps what it saw while the list takes items in the middle
// (splitting the blocks it shares), at the end, and is cleared; the list
// itself sees every change.
TEST(ItemList, SnapshotStaysAsTakenWhileTheListChanges) {
  ItemList list;
  for (int64_t i = 0; i < 3 * 2047; ++i) list.insert(item(i * 10, i * 10 + 1, fmt::format("a{}", i)));
  const ItemSnapshot first = list.snapshot();
  const auto seen = contents(first);
  for (int64_t i = 0; i < 5000; ++i) list.insert(item((i * 37) % 61000, 0, fmt::format("b{}", i)));
  const ItemSnapshot second = list.snapshot();
  for (int64_t i = 0; i < 3000; ++i) list.insert(item(70000 + i, 0, "c"));
  list.insert(item(5, 6, "d"));
  EXPECT_EQ(contents(first), seen);
  EXPECT_EQ(first.size(), 3u * 2047);
  EXPECT_EQ(first.count_before(100), 10u);
  EXPECT_EQ(first.at(2047).text(), "a2047");
  EXPECT_EQ(second.size(), 3u * 2047 + 5000);
  EXPECT_EQ(list.size(), 3u * 2047 + 8001);
  EXPECT_EQ(list.count_before(6), 4u);
  const auto after = contents(second);
  list.clear();
  list.insert(item(1, 2, "e"));
  EXPECT_EQ(contents(first), seen);
  EXPECT_EQ(contents(second), after);
  EXPECT_EQ(contents(list), (std::vector<std::pair<int64_t, std::string>>{{1, "e"}}));
}

}  // namespace
}  // namespace quarvel::script
