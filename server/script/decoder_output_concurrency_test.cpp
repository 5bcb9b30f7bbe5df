#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace quarvel::script
