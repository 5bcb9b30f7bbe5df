/*
 * Checks DecoderOutput from a single thread: how records read back, and what happens at the edges.
 * The earlier tests cover item windows, hex pages and VAC samples, with ties, NaN, window ends and
 * the extremes of int64_t. The later ones set small limits by count and by text bytes, then look
 * at what is dropped and how the limit note is raised, taken and reset by a clear. The last test
 * lifts those limits and shares one memory budget between two outputs, where a refusal is a thrown
 * bad_alloc instead of a false return.
 */
#include "script/decoder_output.h"
#include "script/test_items.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <limits>

#include <gtest/gtest.h>

namespace quarvel::script {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

using test_items::item;

// Reduces items to their first text so that order and selection compare in one line. An item
// without content becomes "", so it still shows up in the expected list.
std::vector<std::string> texts(const std::vector<DecItem>& v) {
  std::vector<std::string> out;
  for (const auto& i : v) out.push_back(i.content.empty() ? "" : i.content[0]);
  return out;
}

TEST(DecoderOutput, ItemWindowReachesBackByTheLongestItem) {
  DecoderOutput out;
  EXPECT_EQ(out.last_item_end(), 0);
  for (int i = 0; i < 5000; ++i) out.insert_item(item(i * 10, i * 10 + 5, "s"));
  out.insert_item(item(0, 1000, "long"));  // out of order, after the short one at 0
  // With a longest item of 1000, something starting as early as -500 could still reach 500, so the
  // search has to go back to the start of the list to find "long".
  auto got = out.items_from(500, 600, 0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].content[0], "long");
  // The short item at 490 ends at 495, before the window, so it is not among them.
  EXPECT_EQ(got.size(), 11u);  // long + 500..590 (end 595 < 600 included; start 600 not)

  DecoderOutput b;
  b.insert_item(item(0, 100, "ends-at-from"));
  b.insert_item(item(100, 105, "short"));
  b.insert_item(item(100, 200, "tie-second"));
  b.insert_item(item(300, 400, "starts-at-to"));
  // The window takes an item that ends exactly at its start but not one that starts exactly at its
  // end. Equal starts stay in insertion order.
  EXPECT_EQ(texts(b.items_from(100, 300, 0)), (std::vector<std::string>{"ends-at-from", "short", "tie-second"}));
  // The third argument is a least length: "short" is 5 long and drops out at 10, while the two
  // items of length 100 stay.
  EXPECT_EQ(texts(b.items_from(100, 300, 10)), (std::vector<std::string>{"ends-at-from", "tie-second"}));
  EXPECT_EQ(b.last_item_end(), 400);
  b.insert_item(item(300, 350, "tie-last"));
  EXPECT_EQ(b.last_item_end(), 350);  // among equal starts the one inserted last
  EXPECT_EQ(b.item_count(), 5u);

  // Extreme positions saturate instead of wrapping.
  DecoderOutput c;
  // The true length, kMax - kMin, does not fit in int64_t, and neither does the window start less
  // that length, so both the insert and the query have to saturate.
  c.insert_item(item(kMin, kMax, "all"));
  EXPECT_EQ(c.max_item_len(), kMax);
  EXPECT_EQ(texts(c.items_from(kMin, kMax, 0)), std::vector<std::string>{"all"});

  // The longest length must go with the items, or windows after a clear would keep reaching back
  // for an item that is gone.
  c.clear();
  EXPECT_EQ(c.last_item_end(), 0);
  EXPECT_EQ(c.max_item_len(), 0);
}

TEST(DecoderOutput, ItemPointsAreBounded) {
  DecoderOutput out;
  DecItem d = item(0, 1);
  // An item with too many points is kept with its points cut to the bound, not dropped.
  d.points.resize(1500);
  out.insert_item(d);
  EXPECT_EQ(out.items_from(0, 2, 0)[0].points.size(), kMaxItemPoints);
}

TEST(DecoderOutput, HexPageClampsAndCarriesGeneration) {
  DecoderOutput out;
  out.clear();  // no bytes yet: still a new generation
  // Each byte's value equals its index, so a value read from a page also proves its position.
  for (uint8_t v = 0; v < 10; ++v) out.add_hex_byte({v * 10, v * 10 + 9, 1, v});
  // Asks for 8..12 of 10 bytes and gets the two that exist.
  auto p = out.hex_page(8, 5);
  EXPECT_EQ(p.total, 10u);
  EXPECT_EQ(p.generation, 1u);
  ASSERT_EQ(p.bytes.size(), 2u);
  EXPECT_EQ(p.bytes[0].value, 8);
  auto beyond = out.hex_page(50, 5);
  EXPECT_TRUE(beyond.bytes.empty());
  EXPECT_EQ(beyond.total, 10u);
  // 3 plus the largest uint64_t wraps to 2, so a page end found by plain addition would come
  // before its start. The clamp has to compare with what is left, 10 - 3 = 7.
  EXPECT_EQ(out.hex_page(3, std::numeric_limits<uint64_t>::max()).bytes.size(), 7u);
  out.clear();
  EXPECT_EQ(out.hex_page(0, 10).generation, 2u);
  EXPECT_EQ(out.hex_page(0, 10).total, 0u);
}

TEST(DecoderOutput, VacDefinitionsAndSamples) {
  DecoderOutput out;
  // Changes are compared with a starting count, so the test does not depend on what a new output
  // reports. The six calls that follow count one each, the sample for the unknown id 99 included.
  const uint64_t c0 = out.changes();
  out.create_vac(7, "V", "red", "a");
  out.create_vac(8, "A", "blue", "b");
  out.append_vac_sample(7, 10, 1.5);
  out.append_vac_sample(99, 10, 1.5);  // unknown: nothing, but a change
  out.set_vac_size(7, 9);
  out.set_vac_size(8, -3);
  EXPECT_EQ(out.changes(), c0 + 6);
  auto v = out.vacs();
  ASSERT_EQ(v.size(), 2u);
  // Sizes are clamped to 1..5: 9 became 5 and -3 became 1.
  EXPECT_EQ(v[0].size, 5);
  EXPECT_EQ(v[1].size, 1);
  EXPECT_EQ(v[0].samples.size(), 1u);

  out.create_vac(7, "mV", "green", "c");  // keeps its place, loses samples and size
  v = out.vacs();
  EXPECT_EQ(v[0].id, 7);
  EXPECT_EQ(v[0].unit, "mV");
  EXPECT_EQ(v[0].size, 1);
  EXPECT_TRUE(v[0].samples.empty());

  out.append_vac_sample(8, 5, 2.0);
  out.set_vac_size(8, 3);
  out.set_vac_unit(8, "W");
  out.set_vac_color(8, "pink");
  // A clear empties the samples but leaves the definition, so unit, colour and size set during a
  // run outlast it.
  out.clear();
  v = out.vacs();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].unit, "W");
  EXPECT_EQ(v[1].color, "pink");
  EXPECT_EQ(v[1].size, 3);
  EXPECT_TRUE(v[1].samples.empty());

  out.remove_vac(7);
  ASSERT_EQ(out.vacs().size(), 1u);
  EXPECT_EQ(out.vacs()[0].id, 8);
}

// Readers share the collector's VAC samples instead of copying them, and keep
// what they read while the run appends past the buffer, redefines the VAC,
// clears and removes it.
TEST(DecoderOutput, VacReadersShareTheSamplesAndKeepWhatTheyRead) {
  DecoderOutput out;
  out.create_vac(1, "V", "red", "a");
  for (int64_t i = 0; i < 100; ++i) out.append_vac_sample(1, i, static_cast<double>(i) / 2);
  const auto a = out.vacs();
  const auto b = out.vacs();
  ASSERT_EQ(a[0].samples.size(), 100u);
  // The same address from two reads shows that they share one buffer and no copy was made.
  EXPECT_EQ(&a[0].samples[0], &b[0].samples[0]);
  // These samples are all 0, unlike the i / 2 values before them, so a write into the part already
  // read would show in the checks below.
  for (int64_t i = 100; i < 5000; ++i) out.append_vac_sample(1, i, 0);
  EXPECT_EQ(out.vacs()[0].samples.size(), 5000u);
  out.create_vac(1, "mV", "blue", "b");
  out.append_vac_sample(1, 7, -1.0);
  out.clear();
  out.remove_vac(1);
  // The VAC is gone from the collector by now; what was read must keep its own hold on the
  // samples.
  ASSERT_EQ(a[0].samples.size(), 100u);
  for (size_t k = 0; k < 100; ++k) {
    EXPECT_EQ(a[0].samples[k].sample, static_cast<int64_t>(k));
    EXPECT_EQ(a[0].samples[k].value, static_cast<double>(k) / 2);
  }
}

TEST(DecoderOutput, VacRangeAndSpan) {
  DecoderOutput out;
  EXPECT_FALSE(out.vac_value_range(1));
  out.create_vac(1, "", "", "");
  EXPECT_FALSE(out.vac_value_range(1));
  EXPECT_FALSE(out.vac_sample_span(1));
  out.append_vac_sample(1, 5, std::nan(""));
  EXPECT_FALSE(out.vac_value_range(1));  // only NaN
  out.append_vac_sample(1, 6, 3.0);
  out.append_vac_sample(1, 9, -1.0);
  out.append_vac_sample(1, 12, std::nan(""));
  // NaN is left out of the value range but its position counts in the span: 5 and 12, the two
  // ends, are both NaN samples.
  EXPECT_EQ(out.vac_value_range(1), (std::pair{-1.0, 3.0}));
  EXPECT_EQ(out.vac_sample_span(1), (std::pair{int64_t{5}, int64_t{12}}));
}

TEST(DecoderOutput, VacTileColumnsAndEdges) {
  DecoderOutput out;
  EXPECT_TRUE(out.vac_tile(1, 0, 1, 0).empty());
  out.create_vac(1, "", "", "");
  // A scale that is zero, negative or not finite still gives as many cells as asked for, all NaN,
  // so a caller can rely on the width.
  for (double spp : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    auto cells = out.vac_tile(1, 0, spp, 3);
    ASSERT_EQ(cells.size(), 3u);
    for (auto& c : cells) EXPECT_TRUE(std::isnan(c.first) && std::isnan(c.max));
  }
  EXPECT_TRUE(std::isnan(out.vac_tile(2, 0, 1, 3)[0].min));  // unknown id

  // Samples at 5, 10, 11, 12, 25, 40 with tile first 10, spp 5, width 3 (10..25).
  out.append_vac_sample(1, 5, 100);
  out.append_vac_sample(1, 10, 2);
  out.append_vac_sample(1, 11, 4);
  out.append_vac_sample(1, 12, std::nan(""));
  out.append_vac_sample(1, 16, 7);
  out.append_vac_sample(1, 25, 9);
  out.append_vac_sample(1, 40, 1);
  // The columns cover 10..14, 15..19 and 20..24. The samples at 10, 11 and 12 fall in the first,
  // 16 in the second, and 5, 25 and 40 in none.
  auto cells = out.vac_tile(1, 10, 5, 3);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].first, 2);
  EXPECT_TRUE(std::isnan(cells[0].last));  // a NaN last value
  // The lowest and highest skip the NaN at 12, while the last value reports it.
  EXPECT_EQ(cells[0].min, 2);
  EXPECT_EQ(cells[0].max, 4);
  EXPECT_EQ(cells[1].first, 7);  // one sample: all four alike
  EXPECT_EQ(cells[1].last, 7);
  EXPECT_EQ(cells[1].min, 7);
  EXPECT_EQ(cells[1].max, 7);
  EXPECT_TRUE(std::isnan(cells[2].first));  // 25 sits exactly at the end

  auto e = out.vac_tile_edges(1, 10, 5, 3);
  // Edges come as position and value of the nearest sample before the tile, then of the first at
  // or after its end. Positions are in columns from the tile's start: (5 - 10) / 5 = -1 and (25 -
  // 10) / 5 = 3.
  EXPECT_FLOAT_EQ(e[0], -1.0f);
  EXPECT_FLOAT_EQ(e[1], 100.0f);
  EXPECT_FLOAT_EQ(e[2], 3.0f);  // the sample at 25, the tile's end
  EXPECT_FLOAT_EQ(e[3], 9.0f);
  for (auto& edges : {out.vac_tile_edges(1, std::nan(""), 5, 3), out.vac_tile_edges(1, 10, 0, 3),
                      out.vac_tile_edges(3, 10, 5, 3)})
    for (float f : edges) EXPECT_TRUE(std::isnan(f));
  // This tile spans 0..100 and the samples lie at 5..40, so there is no neighbour on either side.
  auto none_before = out.vac_tile_edges(1, 0, 100, 1);
  EXPECT_TRUE(std::isnan(none_before[0]));
  EXPECT_TRUE(std::isnan(none_before[2]));  // nothing at or after 100
}

TEST(DecoderOutput, BoundsDropRecordsAndNoteItOnce) {
  OutputLimits lim;
  lim.items = 2;
  lim.hex_bytes = 1;
  lim.packets = 1;
  lim.vac_samples = 1;
  lim.vacs = 1;
  DecoderOutput out(lim);
  EXPECT_TRUE(out.insert_item(item(0, 1)));
  EXPECT_TRUE(out.insert_item(item(1, 2)));
  EXPECT_FALSE(out.insert_item(item(2, 3)));
  EXPECT_FALSE(out.insert_item(item(3, 4)));
  EXPECT_EQ(out.item_count(), 2u);
  auto note = out.take_limit_note();
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("limit of 2 items"), std::string::npos);
  // Taking the note removes it, and the fourth item, refused as well, has not raised another.
  EXPECT_FALSE(out.take_limit_note());
  EXPECT_TRUE(out.add_hex_byte({}));
  EXPECT_FALSE(out.add_hex_byte({}));
  EXPECT_FALSE(out.take_limit_note());  // one line until the next clear
  EXPECT_TRUE(out.add_packet({}));
  EXPECT_FALSE(out.add_packet({}));
  EXPECT_TRUE(out.create_vac(1, "", "", ""));
  EXPECT_FALSE(out.create_vac(2, "", "", ""));
  EXPECT_TRUE(out.create_vac(1, "x", "", ""));  // re-creating is no new VAC
  EXPECT_TRUE(out.append_vac_sample(1, 0, 0));
  EXPECT_FALSE(out.append_vac_sample(1, 1, 0));
  // The clear frees the room in every list and lets a note be raised again. VAC 1 stays defined,
  // so a sample can be added without creating it anew.
  out.clear();
  EXPECT_TRUE(out.append_vac_sample(1, 1, 0));
  EXPECT_TRUE(out.insert_item(item(0, 1)));
  EXPECT_TRUE(out.insert_item(item(0, 1)));
  EXPECT_FALSE(out.insert_item(item(0, 1)));
  EXPECT_TRUE(out.take_limit_note());
}

// A run stores what fits in order, past a bound as well as within one, and
// the bound it met is the one noted.
TEST(DecoderOutput, RunsStopAtTheirBoundsLikeOneAtATime) {
  OutputLimits lim;
  lim.items = 3;
  lim.hex_bytes = 2;
  lim.packets = 2;
  lim.text_bytes = 4;
  DecoderOutput out(lim);
  // Against 4 text bytes: "ab" takes 2, "abc" would make 5 and is skipped, "cd" makes exactly 4,
  // and the item without text is the third and last that fits. A refused item does not end the
  // run.
  const std::vector<DecItem> items{item(0, 1, "ab"), item(1, 2, "abc"), item(2, 3, "cd"), item(3, 4), item(4, 5)};
  const uint64_t changes = out.changes();
  EXPECT_FALSE(out.insert_items(items));  // "abc" passes the text bound, item(4, 5) the count
  // A whole run counts as one change, however many items it stores.
  EXPECT_EQ(out.changes(), changes + 1);
  EXPECT_EQ(texts(out.items_from(0, 10, 0)), (std::vector<std::string>{"ab", "cd", ""}));
  auto note = out.take_limit_note();
  ASSERT_TRUE(note);
  // Both bounds were met in this run; the note names the one met first.
  EXPECT_NE(note->find("limit of 4 item text bytes"), std::string::npos) << *note;
  EXPECT_TRUE(out.insert_items({}));

  out.clear();
  const std::vector<HexByte> hex{{1, 2, 0, 7}, {3, 4, 0, 8}, {5, 6, 0, 9}};
  EXPECT_TRUE(out.add_hex_bytes(std::span(hex).first(1)));
  // One byte is already stored, so of this run only hex[0] fits, which is why the page holds it
  // twice.
  EXPECT_FALSE(out.add_hex_bytes(hex));
  const auto page = out.hex_page(0, 10).bytes;
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0], hex[0]);
  EXPECT_EQ(page[1], hex[0]);
  note = out.take_limit_note();
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("limit of 2 hex bytes"), std::string::npos) << *note;

  out.clear();
  std::vector<Packet> packets(3);
  for (size_t i = 0; i < packets.size(); ++i) packets[i].content = std::string(1, static_cast<char>('a' + i));
  EXPECT_FALSE(out.add_packets(packets));
  const auto snap = out.packets_snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].content, "a");
  EXPECT_EQ(snap[1].content, "b");
  note = out.take_limit_note();
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("limit of 2 packets"), std::string::npos) << *note;
}

// Huge texts are bounded by their bytes, not only by the record count.
TEST(DecoderOutput, TextBytesBoundItemsAndPackets) {
  OutputLimits lim;
  lim.text_bytes = 10;
  DecoderOutput out(lim);
  EXPECT_TRUE(out.insert_item(item(0, 1, "abcdef")));
  EXPECT_FALSE(out.insert_item(item(1, 2, "abcdef")));  // 12 > 10
  // The refused item was not charged: 6 + 4 = 10 still fits.
  EXPECT_TRUE(out.insert_item(item(2, 3, "abcd")));     // exactly 10
  EXPECT_TRUE(out.insert_item(item(3, 4)));             // no text costs nothing
  EXPECT_FALSE(out.insert_item(item(4, 5, "x")));
  EXPECT_EQ(out.item_count(), 3u);
  auto note = out.take_limit_note();
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("limit of 10 item text bytes"), std::string::npos) << *note;
  Packet big;
  big.title = "0123456789";
  big.content = "x";
  // Title and content are counted together, 10 + 1 = 11. Without the content the same packet fits
  // exactly.
  EXPECT_FALSE(out.add_packet(big));  // the packets' texts count on their own
  big.content.clear();
  EXPECT_TRUE(out.add_packet(big));
  out.clear();
  EXPECT_TRUE(out.insert_item(item(0, 1, "0123456789")));
}


// Every list takes what it holds from the budget for script runs: an adder
// the budget refuses throws with the list whole, another output on the same
// budget is refused too, and a clear gives everything back.
TEST(DecoderOutput, ListsTakeFromTheScriptBudgetAndGiveBack) {
  using Add = std::function<void(DecoderOutput&, int64_t)>;
  // Forty characters are more than common standard libraries keep inside a std::string, so each
  // text also takes heap memory.
  const std::string text(40, 't');
  const std::vector<std::pair<const char*, Add>> adders = {
      {"items in order", [&](DecoderOutput& o, int64_t i) { o.insert_item(item(i, i + 1, text)); }},
      {"items out of order",
       [&](DecoderOutput& o, int64_t i) {
         // Odd i climb from 1 and even i fall from 1'000'000'000: 1000000000, 1, 999999998, 3.
         // From the second on, each insert lands before the items at the high end, never at the
         // tail.
         const int64_t start = i % 2 ? i : 1'000'000'000 - i;
         o.insert_item(item(start, start + 1, text));
       }},
      {"items with two texts",
       [&](DecoderOutput& o, int64_t i) {
         DecItem d = item(i, i + 1, text);
         d.content.push_back(text);
         o.insert_item(d);
       }},
      {"hex bytes", [](DecoderOutput& o, int64_t i) { o.add_hex_byte({i, i + 1, 0, 1}); }},
      {"packets", [&](DecoderOutput& o, int64_t i) { o.add_packet({.title = text, .start = i}); }},
      {"vac samples", [](DecoderOutput& o, int64_t i) { o.append_vac_sample(1, i, 0.5); }},
  };
  constexpr size_t kLimit = 8u << 20;
  for (const auto& [what, add] : adders) {
    engine::MemoryBudget budget(kLimit);
    // With the counts out of the way, a refusal in these loops can come from the budget alone.
    OutputLimits unbounded{.items = UINT64_MAX, .hex_bytes = UINT64_MAX, .packets = UINT64_MAX,
                           .vac_samples = UINT64_MAX, .vacs = 8, .text_bytes = UINT64_MAX};
    auto a = std::make_unique<DecoderOutput>(unbounded, budget);
    DecoderOutput b(unbounded, budget);
    a->create_vac(1, "V", "#fff", "a");
    b.create_vac(1, "V", "#fff", "b");
    int64_t added = 0;
    bool refused = false;
    // The cap makes a budget that never refuses fail the test instead of running on without end.
    for (; added < 10'000'000 && !refused; ++added) {
      try {
        add(*a, added);
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }
    ASSERT_TRUE(refused) << what;
    EXPECT_LE(budget.used(), kLimit) << what;
    // More than half the budget must be in use at the refusal, so one that came far too early
    // would fail here.
    EXPECT_GT(a->bytes(), kLimit / 2) << what;
    // What went in before the refusal reads back whole and in order.
    const auto items = a->items_from(INT64_MIN, INT64_MAX, 0);
    // For adders that store no items, both sides are empty and these checks pass trivially.
    EXPECT_EQ(items.size(), a->item_count()) << what;
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const DecItem& x, const DecItem& y) { return x.start < y.start; }))
        << what;
    // The other output on the budget cannot grow either, until the first
    // one gives back.
    size_t b_refused = 0;
    // A little room may be left after the first output's refusal, since a smaller request can
    // still fit, so the second is fed until it is refused too.
    for (int64_t i = 0; i < 1'000'000; ++i) {
      try {
        add(b, i);
      } catch (const std::bad_alloc&) {
        ++b_refused;
        break;
      }
    }
    EXPECT_EQ(b_refused, 1u) << what;
    a->clear();
    EXPECT_EQ(a->bytes(), 0u) << what;
    // These adds throw, and so fail the test, unless the clear really made room.
    for (int64_t i = 0; i < 5'000; ++i) add(b, i);
    // One output gives back by being destroyed and the other by a clear; after both the budget
    // must stand at zero.
    a.reset();
    b.clear();
    EXPECT_EQ(budget.used(), 0u) << what;
  }
}

}  // namespace
}  // namespace quarvel::script
