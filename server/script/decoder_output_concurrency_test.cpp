#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/decoder_output.h"

namespace quarvel::script {
namespace {

// A run writes every list while readers page them and a clear comes in.
TEST(DecoderOutputConcurrency, ReadersSeeSortedItemsWhileARunWritesAndClears) {
  DecoderOutput out;
  out.create_vac(1, "", "", "");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int64_t i = 0; i < 20000; ++i) {
      DecItem d;
      d.start = (i % 5 == 0) ? i / 2 : i;
      d.end = d.start + 3;
      out.insert_item(std::move(d));
      out.add_hex_byte({i, i + 1, 0, static_cast<uint8_t>(i)});
      out.add_packet({.start = i, .end = i + 1});
      out.append_vac_sample(1, i, static_cast<double>(i));
      if (i == 10000) out.clear();
    }
    done = true;
  });
  uint64_t seen = 0;
  while (!done) {
    auto items = out.items_from(0, 1 << 30, 0);
    for (size_t k = 1; k < items.size(); ++k) ASSERT_LE(items[k - 1].start, items[k].start);
    auto page = out.hex_page(0, 100);
    ASSERT_LE(page.bytes.size(), 100u);
    (void)out.vac_tile(1, 0, 10, 64);
    (void)out.vacs();
    seen = std::max(seen, out.changes());
  }
  writer.join();
  EXPECT_GE(out.changes(), 80000u);
  EXPECT_EQ(out.item_count(), 9999u);
}

// Readers take snapshots while a run appends items in and out of order, hex
// bytes and packets, and clears once: each snapshot is sorted, reads the
// same twice although the run went on between, and lives past the clear.
TEST(DecoderOutputConcurrency, SnapshotsStayWholeWhileARunAppendsAndClears) {
  DecoderOutput out;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int64_t i = 0; i < 60000; ++i) {
      DecItem d;
      d.start = (i % 7 == 0) ? i / 3 : i;
      d.end = d.start + 1;
      d.content.push_back(std::to_string(i));
      out.insert_item(std::move(d));
      out.add_hex_byte({i, i + 1, 0, static_cast<uint8_t>(i)});
      out.add_packet({.title = std::to_string(i), .start = i, .end = i + 1});
      if (i == 30000) out.clear();
    }
    done = true;
  });
  auto read_items = [](const ItemSnapshot& s) {
    std::vector<std::pair<int64_t, std::string>> v;
    for (auto c = s.cursor_at(0); s.valid(c); s.advance(c)) v.emplace_back(s.get(c).start, std::string(s.get(c).text()));
    return v;
  };
  std::vector<ItemSnapshot> kept;
  while (!done) {
    const ItemSnapshot items = out.items_snapshot();
    const PacketSnapshot packets = out.packets_snapshot();
    const HexSnapshot hex = out.hex_snapshot();
    const auto first = read_items(items);
    for (size_t k = 1; k < first.size(); ++k) ASSERT_LE(first[k - 1].first, first[k].first);
    for (size_t k = 0; k < hex.size(); ++k) ASSERT_EQ(hex[k].value, static_cast<uint8_t>(hex[k].start));
    for (size_t k = 0; k < packets.size(); ++k) ASSERT_EQ(packets[k].title, std::to_string(packets[k].start));
    std::this_thread::yield();
    ASSERT_EQ(read_items(items), first);
    if (kept.size() < 8) kept.push_back(items);
  }
  writer.join();
  for (const auto& s : kept) {
    const auto v = read_items(s);
    for (size_t k = 1; k < v.size(); ++k) ASSERT_LE(v[k - 1].first, v[k].first);
  }
  EXPECT_EQ(out.item_count(), 29999u);
}

// A run appends VAC samples past their buffer, clears and redefines the VAC,
// while readers walk the samples they read without the collector's lock:
// each read is whole and in order, and the same when read again.
TEST(DecoderOutputConcurrency, VacSamplesAreReadWithoutTheLockWhileARunAppends) {
  DecoderOutput out;
  out.create_vac(1, "", "", "");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int64_t i = 0; i < 60000; ++i) {
      out.append_vac_sample(1, i, static_cast<double>(i));
      if (i == 20000) out.clear();
      if (i == 40000) out.create_vac(1, "V", "", "");
    }
    done = true;
  });
  while (!done) {
    const auto vacs = out.vacs();
    ASSERT_EQ(vacs.size(), 1u);
    const VacSamples& s = vacs[0].samples;
    for (size_t k = 0; k < s.size(); ++k) {
      ASSERT_EQ(s[k].value, static_cast<double>(s[k].sample));
      if (k > 0) {
        ASSERT_EQ(s[k].sample, s[k - 1].sample + 1);
      }
    }
    const size_t n = s.size();
    const int64_t last = n ? s.back().sample : -1;
    (void)out.vac_value_range(1);
    (void)out.vac_tile_edges(1, 0, 10, 64);
    std::this_thread::yield();
    ASSERT_EQ(s.size(), n);
    ASSERT_EQ(n ? s.back().sample : -1, last);
  }
  writer.join();
  EXPECT_EQ(out.vacs()[0].samples.size(), 60000u - 40001u);
}

}  // namespace
}  // namespace quarvel::script
