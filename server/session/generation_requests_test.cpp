/*
 * Sends fill_generation_channel requests through a test client and checks the replies, the rows
 * they leave in the workspace, its events and its log. One test goes through the sources and the
 * refusals, one compares a row with a real capture, and the last calls copy_prefix directly on a
 * small hand-made store. The first two open a workspace before anything else, because the request
 * acts on it.
 */
#include "session/generation_requests.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/test_session.h"
#include "trs/trs_iter.h"
#include "instances/generation_fill.h"

namespace quarvel::session {
namespace {

using ::testing::HasSubstr;
using testing::Client;
using testing::test_state;

// Reads a whole store through one snapshot. The fourth field is set to false for every entry, not
// taken from the iterator.
std::vector<Transition> entries(const TrsStore& s) {
  std::vector<Transition> out;
  TrsIter it(s.snapshot());
  while (auto t = it.next()) out.push_back({t->sample, t->level, t->initial, false});
  return out;
}

// Texts still queued are dropped first, so what comes back belongs to this request; an empty
// string means nothing was answered. `channel` goes into the JSON bare, as a number, and `source`
// in quotes.
std::string fill(Client& c, const std::string& channel, const std::string& source) {
  c.take_texts();
  EXPECT_TRUE(c.send(R"({"type":"fill_generation_channel","channel":)" + channel + R"(,"source":")" + source + R"("})"));
  auto texts = c.take_texts();
  return texts.empty() ? std::string() : texts.back();
}

// Compared as a whole text, so key order and wording count too.
constexpr const char* kNoExtent =
    R"({"type":"error","id":null,"code":"generation","message":"the generation rows have no extent yet: set the generator's memory first"})";

TEST(FillGenerationChannel, EachSourceAndItsRefusals) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  EXPECT_EQ(fill(c, "0", "low"), kNoExtent);
  ws.set_generation_layout(1000, 1000000);
  // Takes away the events so far, so that the count of generation events below covers just the two
  // fills.
  c.workspace_events();

  EXPECT_EQ(fill(c, "0", "high"), "");
  auto row = ws.generation().channel(0);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)->snapshot().end_sample, 1000);
  EXPECT_TRUE(entries(**row).back().level);
  EXPECT_EQ(fill(c, "1", "low"), "");
  // The last entry tells the level the row ends on: high for channel 0, low for channel 1.
  EXPECT_FALSE(entries(**ws.generation().channel(1)).back().level);
  auto events = c.workspace_events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find(R"("type":"generation")") != std::string::npos; }),
            2);
  EXPECT_NE(ws.event_log().lines().back().find("generation row "), std::string::npos);
  EXPECT_NE(ws.event_log().lines().back().find(" filled from low"), std::string::npos);

  // Source names are matched with their case, so "Low" is refused where "low" was accepted. The
  // refusals that follow use the same layout and differ in one argument each.
  EXPECT_EQ(fill(c, "0", "Low"), R"({"type":"error","id":null,"code":"generation","message":"unknown source \"Low\""})");
  EXPECT_EQ(fill(c, "9999", "low"),
            R"({"type":"error","id":null,"code":"generation","message":"channel 9999 does not exist"})");
  EXPECT_EQ(fill(c, "0", "capture"),
            R"({"type":"error","id":null,"code":"generation","message":"this workspace holds no acquisition to copy"})");
}

TEST(FillGenerationChannel, CopiesTheCaptureChannelSampleForSample) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  // The row is shorter than the 2000 samples captured below, so the copy has to be cut at 1500.
  ws.set_generation_layout(1500, 1000000);
  ASSERT_TRUE(c.send(R"({"type":"start_capture","samples":2000,"sample_rate":1000000})"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The capture runs on its own, so its state is polled every 5 ms; the deadline turns a capture
  // that never finishes into a failure after 30 seconds.
  for (;;) {
    auto session = ws.capture().session();
    if (session && capture_state_from_byte(session->status->state_byte()) == CaptureState::done) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(fill(c, "2", "capture"), "");
  auto row = *ws.generation().channel(2);
  EXPECT_EQ(row->snapshot().end_sample, 1500);
  // The level at 0 and every later change, whether the store holds the
  // start as its initial level or as a change at sample 0.
  const auto levels = [](const TrsStore& s, uint64_t end) {
    std::vector<std::pair<uint64_t, bool>> out;
    for (const auto& t : entries(s)) {
      // `end` is exclusive: a change at sample 1500 lies outside a row of 1500 samples.
      if (t.sample >= end) break;
      if (t.sample == 0) out.clear();
      out.emplace_back(t.sample, t.level);
    }
    return out;
  };
  const auto want = levels(*ws.capture().session()->stores[2], 1500);
  EXPECT_EQ(levels(*row, 1500), want);
  // Without a change in the captured signal the comparison would prove little, so at least two
  // entries are required.
  EXPECT_GT(want.size(), 1u);
}

TEST(FillGenerationChannel, ACaptureCopyIsCutOrHeldToTheRowsExtent) {
  auto capture = TrsStore::create();
  auto w = capture->writer();
  w.push(10, true);
  w.push(20, false);
  w.push(30, true);
  // Holding the same level up to 40 lengthens the store without adding an edge.
  w.hold_until(40, true);
  w.publish();
  // An end of 100 lies past the capture's 40 samples and keeps all three edges. An end of 25 drops
  // the edge at 30, and an end of 10 drops even the edge at 10, since the end is exclusive.
  struct Case {
    int64_t end;
    std::vector<std::pair<uint64_t, bool>> edges;
  } cases[] = {{100, {{10, true}, {20, false}, {30, true}}}, {25, {{10, true}, {20, false}}}, {10, {}}};
  for (const auto& k : cases) {
    auto row = copy_prefix(*capture, k.end);
    auto snap = row->snapshot();
    EXPECT_EQ(snap.end_sample, k.end);
    std::vector<std::pair<uint64_t, bool>> got;
    // The initial entry is left out because only real edges are compared.
    for (const auto& t : entries(*row))
      if (!t.initial) got.emplace_back(t.sample, t.level);
    EXPECT_EQ(got, k.edges) << k.end;
  }
}

}  // namespace
}  // namespace quarvel::session
