// The lane's parser on the simulated cores' streams: the window equals the
// test waveform however the bytes arrive, off the grid or not.
#include "hw/osprey/stream_parser.h"

#include <gtest/gtest.h>

#include "sim/waveform/osprey_stream.h"

namespace quarvel::hw::osprey {
namespace {

// Keeps only the positions of changes: levels alternate, so the start level and the positions give
// the waveform back.
struct ChangeRecorder {
  std::vector<uint64_t> changes;
  bool start = false;
  bool any = false;
  void push(uint64_t at, bool l) {
    // A first push of true means the channel was low before it; a channel without changes takes
    // its start from hold_until.
    if (!any) start = !l, any = true;
    changes.push_back(at);
  }
  void hold_until(uint64_t, bool l) {
    if (!any) start = l, any = true;
  }
  void publish() {}
};

constexpr uint64_t kFirst = 50000, kPre = 3000, kPost = 20000;

// The limit lies 70 samples, ten data words, past the post-trigger span, so the stream outlasts
// the window.
std::vector<uint8_t> stream(uint64_t trigger, size_t garbage, bool sparse = false) {
  std::vector<uint8_t> out(garbage, 0x3C);
  sim::OspreyWordSource source(1, kFirst, trigger, sparse);
  source.append(out, SIZE_MAX, trigger + kPost + 70);
  return out;
}

// Feeds `bytes` in blocks of `block`, every short block flushing first.
void feed(OspreyStreamParser<ChangeRecorder>& p, const std::vector<uint8_t>& bytes, size_t block) {
  for (size_t at = 0; at < bytes.size(); at += block) {
    const size_t n = std::min(block, bytes.size() - at);
    p.push_bytes({bytes.data() + at, n});
    if (n < block) p.flush();
  }
  // When the length is a multiple of `block` no short block occurs, and this flush alone decodes
  // the staged tail.
  p.flush();
}

void expect_waveform(const std::vector<ChangeRecorder>& w, uint64_t first, uint64_t length, bool sparse = false) {
  const auto want = sim::osprey_traces(1, first, length, sparse);
  for (size_t k = 0; k < 18; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(w[k].start, want[k].start);
    std::vector<uint64_t> got;
    // The decoder drops only samples beyond `length`, so a change exactly at `length` may be
    // recorded and is left out here.
    for (uint64_t c : w[k].changes)
      if (c < length) got.push_back(c);
    EXPECT_EQ(got, want[k].changes);
  }
}

TEST(OspreyStreamParser, WindowEqualsTheWaveformWhateverTheBlocksAndGrid) {
  const uint64_t trigger = kFirst + 10000 + 3;
  struct Case {
    size_t garbage;
    size_t block;
    bool sparse;
  };
  // On the grid, a 3,200-byte block decodes one 2,048-byte chunk and stages 1,152 bytes; the next
  // block gives 896 to complete the second chunk. Blocks of 777 need three to fill one. Garbage of
  // 8 or 4 bytes puts the words off the 16-byte grid.
  for (const Case c : {Case{0, 3200, false}, Case{0, 1 << 20, false}, Case{8, 3200, false}, Case{4, 777, false},
                       Case{0, 3200, true}}) {
    SCOPED_TRACE(c.garbage);
    SCOPED_TRACE(c.block);
    std::vector<ChangeRecorder> writers(18);
    std::atomic<int64_t> shared{-1};
    int64_t reported = -1;
    OspreyStreamParser<ChangeRecorder> p(0, {int64_t(kPre), int64_t(kPost), &shared, [&](int64_t h) { reported = h; }},
                                   writers);
    feed(p, stream(trigger, c.garbage, c.sparse), c.block);
    EXPECT_TRUE(p.done());
    EXPECT_EQ(reported, int64_t(kPre));
    // Publishing comes before the comparison because hold_until gives unchanged channels their
    // start level.
    EXPECT_EQ(p.publish(false), int64_t(kPre + kPost));
    expect_waveform(writers, trigger - kPre, kPre + kPost, c.sparse);
    if (c.garbage) {
      EXPECT_EQ(p.grid().resyncs(), 1u);
      EXPECT_EQ(p.grid().orphan_bytes(), c.garbage);
    }
  }
}

// A burst of 12 bytes inside the stream: the chunks after it are cut back
// onto the grid and the waveform goes on exactly once the grid is back.
TEST(OspreyStreamParser, GarbageBurstIsCutAndTheStreamResumes) {
  const uint64_t trigger = kFirst + 10000;
  std::vector<uint8_t> bytes = stream(trigger, 0);
  // 40,000 is 2,500 whole words, so the 12 bytes shift the words after them off the grid. The
  // chunk they fall in starts at 19 * 2,048 = 38,912, or 2,432 words of 7 samples: 17,024, less
  // the 7,000 before the window and a margin of 7, leaves positions below 10,017 to compare.
  const size_t burst = 40000;
  bytes.insert(bytes.begin() + burst, 12, 0x3C);
  std::vector<ChangeRecorder> writers(18);
  std::atomic<int64_t> shared{-1};
  OspreyStreamParser<ChangeRecorder> p(0, {int64_t(kPre), int64_t(kPost), &shared, {}}, writers);
  feed(p, bytes, 3200);
  EXPECT_GE(p.grid().resyncs(), 1u);
  // Everything before the burst's chunk is the waveform.
  const uint64_t before = (burst / 2048 * 2048) / 16 * 7 - (trigger - kFirst - kPre) - 7;
  std::vector<ChangeRecorder> head(18);
  for (size_t k = 0; k < 18; ++k)
    for (uint64_t c : writers[k].changes)
      if (c < before) head[k].changes.push_back(c);
  // `head` was filled without push, so its start levels have to be copied.
  for (size_t k = 0; k < 18; ++k) head[k].start = writers[k].start;
  expect_waveform(head, trigger - kPre, before);
}

}  // namespace
}  // namespace quarvel::hw::osprey

namespace quarvel::hw::osprey {
namespace {

// The alignment report: a stream that loses 4 bytes in transit is reported
// once, with the loss located in the read that holds it.
TEST(OspreyAlignDiagnostics, ReportsALossOnceAndLocatesItsRead) {
  std::vector<uint8_t> bytes;
  sim::OspreyWordSource(1, kFirst, UINT64_MAX, true).append(bytes, SIZE_MAX, kFirst + 2'000'000);
  ASSERT_GT(bytes.size(), 40000u);
  // 20,000 is 1,250 whole words, so the words after the gap start 4 bytes early, at offset 12 of
  // 16. The gap falls in the read that begins at byte 19,200.
  bytes.erase(bytes.begin() + 20000, bytes.begin() + 20004);
  AlignDiagnostics d(1);
  for (size_t at = 0; at < bytes.size(); at += 3200) d.record_read({bytes.data() + at, std::min<size_t>(3200, bytes.size() - at)});
  ASSERT_EQ(d.reports(), 1u);
  const auto& lines = d.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("osprey grp1: the stream DROPS OUT — issue #15"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("alignment 0 -> 12: 4 BYTES LOST (glide 12)"), std::string::npos) << lines[0];
  bool bracketed = false, in_read = false;
  for (const auto& l : lines) {
    bracketed |= l.starts_with("║ loss bracketed between ");
    in_read |= l.starts_with("║ in read #") && l.find("3200 B requested") != std::string::npos;
  }
  EXPECT_TRUE(bracketed);
  EXPECT_TRUE(in_read);
  // The bar takes several bytes in UTF-8, so the string is built by appending, not from a repeated
  // char.
  EXPECT_EQ(lines.back(), "╚" + [] { std::string s; for (int i = 0; i < 44; ++i) s += "═"; return s; }());
}

TEST(OspreyAlignDiagnostics, HexRowsHoldSixteenBytesEach) {
  // Of these 17 bytes, 16 fill the first row and the last opens a second at 4,096 + 16 = 4,112.
  const std::vector<uint8_t> b{0x00, 0x01, 0xAB, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0xFF};
  const auto rows = hex_rows("║ after", 4096, b);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], "║ after @      4112 B: ff");
  EXPECT_NE(rows[0].find(": 00 01 ab 10"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::hw::osprey
