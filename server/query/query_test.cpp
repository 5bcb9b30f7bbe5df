/*
 * Exercises the workspace queries on hand-built data, with no workspace behind them. The baud
 * tests turn edge lists into a store and pass its snapshot to the estimator. The item, packet and
 * hex tests fill the outputs of one or two instances, put the instances in a list and check the
 * merged pages, totals and filter results. List order matters there, since it decides ties between
 * equal starts. The frame tests read reply bytes at fixed offsets, so a change to a frame's layout
 * has to be made here as well.
 */
#include "query/query.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/edge_store.h"

namespace quarvel::query {
namespace {

using script::DecItem;
using script::HexByte;
using script::Packet;

// Each call makes a fresh output behind a shared pointer, so copying the returned value into a
// query's list still refers to the same rows.
DecoderOutputRef instance(uint32_t id) {
  return {id, fmt::format("d{}", id), std::make_shared<script::DecoderOutput>(),
          std::make_shared<std::atomic<bool>>(false)};
}

DecItem item(int64_t start, int64_t end, std::string text, uint16_t channel = 0) {
  return {.content = {std::move(text)}, .start = start, .end = end, .channel = channel};
}

// Every row ends in a space, the last included, and a row without text prints as "1: ". The
// expected strings below depend on both.
std::string rows_text(const std::vector<ItemRow>& rows) {
  std::string s;
  for (const auto& r : rows) s += std::to_string(r.instance_id) + ":" + r.content + " ";
  return s;
}

TEST(QueryBaud, EstimatesFromTheFirstIntervals) {
  struct Case {
    std::vector<int64_t> edges;
    uint64_t rate;
    double real;
    double nearest;
  };
  // A worked case: the first one has the intervals 100, 100, 100, 200 and 300. 100 is seen three
  // times, so at 1 MHz the rate is 1,000,000 / 100 = 10000, and the nearest standard rate is 9600.
  // In the halfway case 205 is 95 away from both 110 and 300, and the lower one wins. A sample
  // rate of zero still gives 110 as nearest, while a line without usable intervals gives 0 for
  // both.
  const Case cases[] = {
      {{0, 100, 200, 300, 500, 800}, 1'000'000, 10000, 9600},
      {{0, 50, 100, 180, 260, 380}, 1'000'000, 20000, 19200},  // none three times: the shortest, 50
      {{0, 3, 5, 7}, 1'000'000, 0, 0},                         // glitches only
      {{}, 1'000'000, 0, 0},                                   // only the initial level
      {{0, 10, 20, 30}, 2050, 205, 110},                       // halfway between 110 and 300
      {{0, 10, 20, 30}, 0, 0, 110},
  };
  for (const auto& c : cases) {
    std::vector<script::Edge> e;
    bool level = true;
    // The level flips before it is stored, so the first edge is low and the levels alternate from
    // there.
    for (int64_t s : c.edges) e.push_back({s, level = !level});
    auto store = store_from_transitions(e, 10'000);
    auto got = estimate_baud(store->snapshot(), c.rate);
    EXPECT_DOUBLE_EQ(got.real, c.real) << c.edges.size();
    EXPECT_DOUBLE_EQ(got.nearest, c.nearest) << c.edges.size();
  }
}

// A UART line, `bit` samples a bit: idle high from 0 for `idle` samples, then each
// byte as a low start bit, eight data bits (lowest first) and a high stop bit,
// `gap` idle bits after it. With `jitter`, the edges move by -1, 0, +1 in turn.
std::vector<script::Edge> uart_line(std::string_view bytes, int64_t bit, int64_t idle, int64_t gap, bool jitter) {
  std::vector<bool> bits;
  for (unsigned char b : bytes) {
    bits.push_back(false);
    for (int i = 0; i < 8; ++i) bits.push_back(((b >> i) & 1) != 0);
    // The bound is inclusive: the pass for i = 0 is the stop bit and the other `gap` passes are
    // the idle bits.
    for (int64_t i = 0; i <= gap; ++i) bits.push_back(true);
  }
  std::vector<script::Edge> e{{0, true}};
  bool level = true;
  int64_t k = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    // A run of equal bits gives a single edge at its first bit.
    if (bits[i] == level) continue;
    level = bits[i];
    // The position is counted from the bit index, so jitter never adds up along the line. The
    // offsets -1, 0, +1 repeat per edge, which changes successive intervals by +1, +1 and -2: a
    // lone bit of 250 samples measures 251, 251 or 248.
    e.push_back({idle + static_cast<int64_t>(i) * bit + (jitter ? k++ % 3 - 1 : 0), level});
  }
  return e;
}

TEST(QueryBaud, MeasuresUartLines) {
  struct Case {
    const char* name;
    std::vector<script::Edge> edges;
    double nearest;
  };
  const std::string text = "Hello, world! 0123456789";
  // 0xCC holds no lone bit (runs of three and two), 0xEE one.
  const std::string few = "\xEE\xEE" + std::string(10, '\xCC');
  // At 250 MHz, 250 samples a bit is 1,000,000 baud and 2170 samples is about 115,207, whose
  // nearest standard rate is 115,200.
  const Case cases[] = {
      {"exact", uart_line(text, 250, 0, 0, false), 1'000'000},
      {"jitter", uart_line(text, 250, 0, 0, true), 1'000'000},
      {"idle first", uart_line(text, 250, 150'000, 3, false), 1'000'000},
      {"115200", uart_line(text, 2170, 10'000, 1, true), 115'200},
      // Two lone bits are not three: the rule takes the shortest interval seen three times, two bits.
      {"few lone bits", uart_line(few, 250, 1'000, 0, false), 500'000},
  };
  for (const auto& c : cases) {
    auto store = store_from_transitions(c.edges, 1'000'000);
    auto got = estimate_baud(store->snapshot(), 250'000'000);
    EXPECT_EQ(got.nearest, c.nearest) << c.name;
    // The measured rate gets 1% of room because jitter shifts it: 248 samples instead of 250 gives
    // about 1,008,065, which is 0.8% off.
    EXPECT_NEAR(got.real, c.nearest, c.nearest * 0.01) << c.name;
  }
}

TEST(QueryText, FilterLoweringAndSearch) {
  RowFilter f{.title = "AbC", .content = "X-Y"};
  auto l = lowercased(f);
  EXPECT_EQ(l.title, "abc");
  EXPECT_EQ(l.content, "x-y");
  // A source list picks instances and does not count as a row test, so this filter is still empty.
  // The bound of zero below does count, because being set is what matters and not its value.
  EXPECT_TRUE(filter_is_empty(RowFilter{.sources = {1}}));
  EXPECT_FALSE(filter_is_empty(RowFilter{.dur_max = 0}));
  EXPECT_TRUE(contains_lowered("Hello World", "o w"));
  EXPECT_FALSE(contains_lowered("ab", "abc"));
  EXPECT_TRUE(contains_lowered("", ""));
  const uint8_t bytes[] = {1, 1, 1};
  const uint8_t pat[] = {1, 1};
  EXPECT_EQ(find_all(bytes, pat), (std::vector<uint64_t>{0, 1}));
  const uint8_t longer[] = {1, 1, 1, 1};
  EXPECT_TRUE(find_all(bytes, longer).empty());
}

TEST(QueryItemsPage, MergesInstancesInListOrderAndPagesAtAnyOffset) {
  auto a = instance(1), b = instance(2);
  // Starts run 0, 2, 4 here and 0, 3, 6 in the other instance, so the two lists interleave and
  // share a start at every multiple of six up to the end of the shorter range.
  for (int i = 0; i < 3000; ++i) a.output->insert_item(item(i * 2, i * 2 + 1, fmt::format("a{}", i)));
  for (int i = 0; i < 3000; ++i) b.output->insert_item(item(i * 3, i * 3 + 1, fmt::format("b{}", i)));
  std::vector<DecoderOutputRef> list{a, b};
  // Every page of the fast path against the same page taken by walking.
  std::vector<ItemRow> all;
  {
    RowFilter walk{.dur_min = 0};  // not empty: the walk counts every row
    // The step equals the page cap. A larger step would leave gaps between pages; this one gives
    // 2048, 2048 and 1904 rows.
    for (uint32_t off = 0; off < 6000; off += 2048) {
      auto p = items_page(1, list, off, 2048, {}, walk);
      EXPECT_EQ(p.total, 6000u);
      all.insert(all.end(), p.items.begin(), p.items.end());
    }
  }
  ASSERT_EQ(all.size(), 6000u);
  EXPECT_EQ(rows_text({all[0], all[1]}), "1:a0 2:b0 ");  // equal starts: the earlier instance first
  for (uint32_t off : {0u, 1u, 2u, 5u, 999u, 4000u, 5990u}) {
    auto p = items_page(7, list, off, 10, {}, {});
    EXPECT_EQ(p.id, 7u);
    EXPECT_EQ(p.total, 6000u);
    ASSERT_EQ(p.items.size(), std::min<size_t>(10, 6000 - off)) << off;
    for (size_t k = 0; k < p.items.size(); ++k) EXPECT_EQ(p.items[k].content, all[off + k].content) << off;
  }
  EXPECT_TRUE(items_page(1, list, 6000, 10, {}, {}).items.empty());
  // A request for more rows than kMaxPageRows is cut to that cap.
  EXPECT_EQ(items_page(1, list, 0, 5000, {}, {}).items.size(), 2048u);

  // Hidden and sources choose the instances; title alone filters nothing.
  auto hid = items_page(1, list, 0, 3, std::vector<uint32_t>{1}, {});
  EXPECT_EQ(rows_text(hid.items), "2:b0 2:b1 2:b2 ");
  EXPECT_EQ(hid.total, 3000u);
  // An id in the source list that matches no instance, here 99, is ignored.
  auto src = items_page(1, list, 0, 1, {}, RowFilter{.sources = {1, 99}});
  EXPECT_EQ(rows_text(src.items), "1:a0 ");
  auto title = items_page(1, list, 0, 1, {}, RowFilter{.title = "zzz"});
  EXPECT_EQ(title.total, 6000u);
  EXPECT_TRUE(items_page(1, list, 0, 10, std::vector<uint32_t>{1, 2}, {}).items.empty());
}

TEST(QueryItemsPage, FilterTestsInOrder) {
  auto a = instance(1);
  a.output->insert_item(item(0, 10, "Start", 0));
  a.output->insert_item(item(20, 25, "data 0x55", 1));
  a.output->insert_item(item(30, 29, "inverted", 1));  // end before start counts as start
  a.output->insert_item({.start = 40, .end = 100, .channel = 1});
  std::vector<DecoderOutputRef> list{a};
  struct Case {
    RowFilter f;
    std::string rows;
  };
  // Bounds are inclusive and all set tests must pass. With from 26 the row ending at 25 drops out.
  // With from and to both 30, the inverted row passes because its end is taken as 30; for the same
  // reason its duration is 0, so it alone passes a maximum of 0. In the last case the "x" is found
  // only on channel 1, so asking for channel 0 leaves nothing.
  const Case cases[] = {
      {{.content = "DATA"}, "1:data 0x55 "},
      {{.channels = {1}}, "1:data 0x55 1:inverted 1: "},
      {{.from = 26}, "1:inverted 1: "},
      {{.from = 30, .to = 30}, "1:inverted "},
      {{.dur_min = 5, .dur_max = 10}, "1:Start 1:data 0x55 "},
      {{.dur_max = 0}, "1:inverted "},
      {{.content = "x", .channels = {0}}, ""},
  };
  for (const auto& c : cases) {
    auto p = items_page(1, list, 0, 100, {}, c.f);
    EXPECT_EQ(rows_text(p.items), c.rows);
    EXPECT_EQ(p.total, p.items.size());
  }
  // Offset and total count the rows that pass the filter, not the stored ones: three rows are on
  // channel 1, and offset 1 is the second of them.
  auto off = items_page(1, list, 1, 1, {}, RowFilter{.channels = {1}});
  EXPECT_EQ(rows_text(off.items), "1:inverted ");
  EXPECT_EQ(off.total, 3u);
}

TEST(QueryPackets, GroupsPagesAndFilterVerdicts) {
  auto a = instance(1), b = instance(2);
  // a: a group without a root head, then a root with two children.
  a.output->add_packet({.title = "lead", .start = 0, .end = 5, .root = false});
  a.output->add_packet({.title = "lead-child", .start = 6, .end = 8});
  a.output->add_packet({.title = "Frame", .content = "hdr", .start = 10, .end = 12, .root = true});
  a.output->add_packet({.title = "addr", .content = "0x10", .start = 12, .end = 15});
  // This child's end, 40, becomes the end of the whole "Frame" group, although the head itself
  // ends at 12.
  a.output->add_packet({.title = "val", .content = "0x55", .start = 15, .end = 40});
  b.output->add_packet({.title = "B", .start = 10, .end = 11, .root = true});
  std::vector<DecoderOutputRef> list{a, b};

  auto groups = packet_groups(3, list, {});
  ASSERT_EQ(groups.groups.size(), 3u);
  EXPECT_EQ(groups.total, 6u);
  EXPECT_EQ(groups.groups[0].children, 1u);
  EXPECT_EQ(groups.groups[1].instance_id, 1u);  // equal starts: the earlier instance
  EXPECT_EQ(groups.groups[1].children, 2u);
  EXPECT_EQ(groups.groups[2].instance_id, 2u);

  auto page = packet_page(3, list, 0, 100, {});
  ASSERT_EQ(page.packets.size(), 6u);
  EXPECT_EQ(page.total, 6u);
  EXPECT_EQ(page.packets[0].end, 5);   // a head without the root flag keeps its end
  EXPECT_EQ(page.packets[2].end, 40);  // a root head spans its group
  EXPECT_EQ(page.packets[3].end, 15);
  // The flat order is group by group, head first: lead, lead-child, Frame, addr, val, B. Offset 4
  // therefore falls inside the second group.
  EXPECT_EQ(packet_page(3, list, 4, 1, {}).packets[0].title, "val");
  EXPECT_EQ(packet_page(3, list, 0, 1, {}).total, 6u);

  // The head fails, one child passes: the head and that child.
  RowFilter f{.content = "0X55"};
  auto fg = packet_groups(3, list, f);
  ASSERT_EQ(fg.groups.size(), 1u);
  // Only the children that pass are counted here, and the total is the head plus that one child.
  // Groups in which nothing passes disappear.
  EXPECT_EQ(fg.groups[0].children, 1u);
  EXPECT_EQ(fg.total, 2u);
  auto fp = packet_page(3, list, 0, 10, f);
  ASSERT_EQ(fp.packets.size(), 2u);
  EXPECT_EQ(fp.packets[0].title, "Frame");
  EXPECT_EQ(fp.packets[0].end, 40);
  EXPECT_EQ(fp.packets[1].title, "val");
  // The head passes with the group's end.
  auto ends = packet_groups(3, list, RowFilter{.title = "frame", .from = 30});
  ASSERT_EQ(ends.groups.size(), 1u);
  // The head's own end, 12, would fail a start bound of 30; the group's end, 40, passes it. Once
  // the head passes, both children stay, though neither has "frame" in its title.
  EXPECT_EQ(ends.groups[0].children, 2u);
  // Sources alone: one instance's groups in full.
  auto only_b = packet_page(3, list, 0, 10, RowFilter{.sources = {2}});
  ASSERT_EQ(only_b.packets.size(), 1u);
  EXPECT_EQ(only_b.total, 1u);
  EXPECT_EQ(packet_groups(3, list, RowFilter{.sources = {2}}).total, 1u);
}

TEST(QueryHex, MergedPageAndSearch) {
  auto a = instance(1), b = instance(2);
  a.output->add_hex_byte({0, 1, 0, 0x55});
  a.output->add_hex_byte({10, 11, 0, 0x55});
  b.output->add_hex_byte({5, 6, 1, 0x55});
  std::vector<DecoderOutputRef> list{a, b};
  auto page = hex_page_merged(1, list, 1, 5000, {});
  EXPECT_EQ(page.total, 3u);
  // Merged by start the bytes lie at 0, 5 and 10, alternating between the instances, so offset 1
  // leaves two.
  ASSERT_EQ(page.bytes.size(), 2u);
  EXPECT_EQ(page.bytes[0].start, 5);
  EXPECT_EQ(page.bytes[1].start, 10);
  EXPECT_TRUE(hex_page_merged(1, list, 9, 5, {}).bytes.empty());
  // One instance shown (the other hidden): pages go straight to their offset, in the list's own order.
  for (auto [offset, want] : std::vector<std::pair<uint32_t, std::vector<int64_t>>>{{0, {0, 10}}, {1, {10}}, {2, {}}, {3, {}}}) {
    auto one = hex_page_merged(1, list, offset, 5, std::vector<uint32_t>{2});
    EXPECT_EQ(one.total, 2u);
    std::vector<int64_t> starts;
    for (const auto& hb : one.bytes) starts.push_back(hb.start);
    EXPECT_EQ(starts, want) << "offset " << offset;
  }

  const std::vector<uint8_t> pat{0x55, 0x55};
  struct Case {
    uint64_t from;
    bool back;
    uint64_t index, ordinal;
  };
  // The merged bytes are 55 55 55, so the pattern matches at 0 and 1. A forward search takes the
  // first match at or after `from` and wraps to the start when there is none, as from 2. A
  // backward search takes the last match at or before `from`. Ordinals count from 1.
  for (auto c : {Case{2, false, 0, 1}, Case{1, false, 1, 2}, Case{0, true, 0, 1}, Case{5, true, 1, 2}}) {
    auto m = hex_find(4, list, pat, c.from, c.back, {});
    ASSERT_TRUE(m.index) << c.from;
    EXPECT_EQ(*m.index, c.index) << c.from;
    EXPECT_EQ(m.ordinal, c.ordinal);
    EXPECT_EQ(m.count, 2u);
  }
  auto none = hex_find(4, list, std::vector<uint8_t>{0x12}, 0, false, {});
  EXPECT_FALSE(none.index);
  EXPECT_EQ(none.count, 0u);
  // An empty pattern finds nothing instead of matching everywhere.
  EXPECT_FALSE(hex_find(4, list, {}, 0, false, {}).index);
  EXPECT_EQ(hex_find(4, list, pat, 0, false, std::vector<uint32_t>{2}).count, 1u);  // 55 55 of a alone
}

// Copies the bytes because fields in a frame need not be aligned; the caller must keep off + 4
// within the frame.
uint32_t u32_at(const std::vector<uint8_t>& f, size_t off) {
  uint32_t v;
  std::memcpy(&v, f.data() + off, 4);
  return v;
}

TEST(QueryFrames, ItemsHexAndVacTile) {
  auto a = instance(1);
  DecItem many;
  // 300 texts exceed what the one-byte text count can hold, and they alternate between two
  // strings, so the frame's string table needs just two entries.
  for (int i = 0; i < 300; ++i) many.content.push_back(i % 2 ? "x" : "y");
  many.points.push_back({5, 2});
  a.output->insert_item(many);
  auto f = items_frame(9, a.output->items_from(0, 1, 0), true);
  EXPECT_EQ(u32_at(f, 4), 9u);
  EXPECT_EQ(u32_at(f, 8), 1u);
  EXPECT_EQ(f[12 + 3], 255);  // texts capped
  // The 12-byte header, the 20-byte item record and one four-byte table index for each of the 255
  // kept texts come before the points.
  const size_t pts = 12 + 20 + 4 * 255;
  EXPECT_EQ(f[pts], 1);
  EXPECT_EQ(u32_at(f, pts + 2 + 9), 2u);  // the table: "y", "x"

  a.output->add_hex_byte({1, 2, 3, 0xAB});
  auto h = hex_page_frame(2, a.output.get(), 0, 10);
  ASSERT_EQ(h.size(), 20u + 19u);
  EXPECT_EQ(u32_at(h, 12), 1u);
  EXPECT_EQ(h[22], 0xAB);
  // A null output stands for an unknown instance and gives the 20-byte header with no rows.
  auto none = hex_page_frame(2, nullptr, 0, 10);
  EXPECT_EQ(none.size(), 20u);
  EXPECT_EQ(u32_at(none, 8), 0u);

  a.output->create_vac(4, "V", "red", "v");
  a.output->append_vac_sample(4, 10, 1.0);
  auto t = vac_tile_frame(5, a.output.get(), 4, 0, 1, 10000);
  // The width is cut from 10000 to kMaxVacColumns, 8192, at 16 bytes a column, with 8 bytes of
  // header and 16 more besides the columns.
  EXPECT_EQ(t.size(), 8u + 16u * 8192u + 16u);
  // The value is the bit pattern of a float NaN. It is compared as an integer because a NaN never
  // equals itself. The only sample is at 10, so the first column has no data.
  EXPECT_EQ(u32_at(t, 8), 0x7FC00000u);  // an empty column
  auto unknown = vac_tile_frame(5, nullptr, 4, 0, 1, 10);
  // Without an output there are no columns, whatever width was asked for: 8 bytes of header and
  // four NaN floats remain.
  ASSERT_EQ(unknown.size(), 24u);
  for (size_t off = 8; off < 24; off += 4) EXPECT_EQ(u32_at(unknown, off), 0x7FC00000u);

  auto infos = collect_vacs(*a.output);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].min, 1.0);
  EXPECT_EQ(infos[0].first_sample, 10);
}

}  // namespace
}  // namespace quarvel::query
