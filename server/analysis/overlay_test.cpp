#include "analysis/overlay.h"

#include <gtest/gtest.h>

#include "trs/trs_test_util.h"

namespace quarvel {
namespace {

constexpr auto H = OverlayLevel::high, L = OverlayLevel::low, C = OverlayLevel::clear;

OverlaySession session(uint64_t n = 2, int64_t capture = 1000, int64_t generator = 500) {
  return OverlaySession::open(n, capture, generator);
}

TEST(OverlayEditor, DrawingFollowsTheRules) {
  auto o = session();
  ASSERT_TRUE(o.draw(0, false, 100, 200, H));
  EXPECT_EQ(o.rows[0], (OverlayRow{{100, H}, {200, C}}));
  ASSERT_TRUE(o.draw(0, false, 250, 150, L));  // start after end: the same stretch
  EXPECT_EQ(o.rows[0], (OverlayRow{{100, H}, {150, L}, {250, C}}));
  // Clear inside a forced stretch splits it.
  ASSERT_TRUE(o.draw(1, false, 100, 400, H));
  ASSERT_TRUE(o.draw(1, false, 200, 300, C));
  EXPECT_EQ(o.rows[1], (OverlayRow{{100, H}, {200, C}, {300, H}, {400, C}}));
  // The same level again still saves a step; the edits stay equivalent.
  const size_t steps = o.undo.size();
  ASSERT_TRUE(o.draw(1, false, 120, 180, H));
  EXPECT_EQ(o.undo.size(), steps + 1);
  EXPECT_EQ(o.rows[1], (OverlayRow{{100, H}, {200, C}, {300, H}, {400, C}}));
  // Generator rows sit after the capture rows and clamp to their own length.
  ASSERT_TRUE(o.draw(1, true, 400, 900, L));
  EXPECT_EQ(o.rows[3], (OverlayRow{{400, L}, {500, C}}));
}

TEST(OverlayEditor, DrawingThatDrawsNothingSavesNoStep) {
  auto o = session();
  EXPECT_FALSE(o.draw(2, false, 0, 10, H));        // channel ≥ N
  EXPECT_FALSE(o.draw(0, false, 2000, 3000, H));   // wholly past the end
  EXPECT_FALSE(o.draw(0, false, -50, -10, H));     // wholly before 0
  EXPECT_FALSE(o.draw(0, false, 10, 10, H));       // empty
  EXPECT_TRUE(o.undo.empty());
  auto none = session(0);
  EXPECT_FALSE(none.draw(0, false, 0, 10, H));
  EXPECT_FALSE(none.move_edge(0, false, 0, 5, false));
}

TEST(OverlayEditor, MovingEdgesKeepsTheirOrder) {
  auto o = session();
  ASSERT_TRUE(o.draw(0, false, 100, 200, H));
  ASSERT_TRUE(o.draw(0, false, 300, 400, L));  // (100 H) (200 C) (300 L) (400 C)
  ASSERT_TRUE(o.move_edge(0, false, 0, -20, false));
  EXPECT_EQ(o.rows[0][0].sample, 0);
  ASSERT_TRUE(o.move_edge(0, false, 1, 900, false));  // stops before its right neighbour
  EXPECT_EQ(o.rows[0][1].sample, 299);
  ASSERT_TRUE(o.move_edge(0, false, 2, 100, false));  // and after its left one
  EXPECT_EQ(o.rows[0][2].sample, 300);
  // Shifting the group right stops where the last edit meets the limit.
  ASSERT_TRUE(o.move_edge(0, false, 2, 900, true));
  EXPECT_EQ(o.rows[0], (OverlayRow{{0, H}, {299, C}, {900, L}, {1000, C}}));
  EXPECT_FALSE(o.move_edge(0, false, 4, 10, false));
}

TEST(OverlayEditor, UndoKeeps256StepsAndANewDrawEmptiesRedo) {
  auto o = session(1, 100000);
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(o.draw(0, false, i * 10, i * 10 + 5, H));
  EXPECT_EQ(o.undo.size(), 256u);
  EXPECT_EQ(o.undo.front()[0].size(), 2u);  // the oldest (empty rows) was dropped
  ASSERT_TRUE(o.undo_step());
  ASSERT_TRUE(o.undo_step());
  EXPECT_EQ(o.rows[0].size(), 2u * 255);
  ASSERT_TRUE(o.redo_step());
  EXPECT_EQ(o.rows[0].size(), 2u * 256);
  EXPECT_EQ(o.redo.size(), 1u);
  ASSERT_TRUE(o.draw(0, false, 99000, 99010, L));
  EXPECT_TRUE(o.redo.empty());
  EXPECT_FALSE(o.redo_step());
  auto fresh = session();
  EXPECT_FALSE(fresh.undo_step());
}

TEST(OverlayEditor, SelectorsOfRows) {
  OverlayRows rows(8);
  rows[1] = {{5, H}};
  rows[5] = {{7, L}, {9, C}};
  const auto info = overlay::collect_edits(rows, 4);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].channel, 1);
  EXPECT_FALSE(info[0].generator);
  EXPECT_EQ(info[1].channel, 1);
  EXPECT_TRUE(info[1].generator);
  EXPECT_EQ(info[1].edges.size(), 2u);
  EXPECT_EQ(overlay::edited_channels(rows, 0, 4), std::vector<uint16_t>{1});
  EXPECT_EQ(overlay::edited_generator_rows(rows, 4, 0, 4), std::vector<uint16_t>{1});
  const OverlayRows empty(8);
  EXPECT_TRUE(overlay::collect_edits(empty, 4).empty());
  EXPECT_TRUE(overlay::edited_channels(empty, 0, 4).empty());
  EXPECT_TRUE(overlay::edited_generator_rows(empty, 4, 0, 4).empty());
}

TrsSnapshot stored(bool initial, std::vector<uint64_t> changes, uint64_t end) {
  auto s = TrsStore::create();
  auto w = s->writer();
  bool level = initial;
  w.hold_until(0, initial);
  for (uint64_t at : changes) w.push(at, level = !level);
  w.hold_until(end, level);
  w.publish();
  return s->snapshot();
}

std::vector<std::pair<uint64_t, bool>> entries(const TrsSnapshot& s) {
  std::vector<std::pair<uint64_t, bool>> out;
  for (const auto& t : testing_util::all_transitions(s)) out.emplace_back(t.sample, t.level);
  return out;
}

TEST(OverlayEditor, ApplyingRebuildsTheRow) {
  const auto snap = stored(false, {100, 200, 300, 400, 950}, 1000);
  // Forced low over [150, 350): the stored signal shows outside it.
  auto out = overlay::apply_edits(snap, {{150, L}, {350, C}}, 900)->snapshot();
  EXPECT_EQ(entries(out), (std::vector<std::pair<uint64_t, bool>>{
                              {0, false}, {100, true}, {150, false}, {350, true}, {400, false}}));
  EXPECT_EQ(out.end_sample, 900);  // nothing at or after the end is kept
  // Forcing the whole row: only the edits' transitions remain.
  auto forced = overlay::apply_edits(snap, {{0, H}, {500, L}}, 1000)->snapshot();
  EXPECT_EQ(entries(forced), (std::vector<std::pair<uint64_t, bool>>{{0, true}, {500, false}}));
  // Forcing the level already stored changes nothing.
  auto same = overlay::apply_edits(snap, {{120, H}, {180, C}}, 1000)->snapshot();
  EXPECT_EQ(entries(same), entries(snap));
  // An empty store takes its own level at 0.
  auto blank = TrsStore::create()->snapshot();
  auto drawn = overlay::apply_edits(blank, {{10, H}, {20, C}}, 50)->snapshot();
  EXPECT_EQ(entries(drawn), (std::vector<std::pair<uint64_t, bool>>{{0, false}, {10, true}, {20, false}}));
}

}  // namespace
}  // namespace quarvel
