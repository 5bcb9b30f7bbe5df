// The controller's interface used as the configuration link uses it: a
// receive thread reading the IN endpoint while other threads send frames and
// the monitor lists the bus.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hw/osprey/controller_usb.h"
#include "sim/usb/sim_usb_host.h"

namespace quarvel::hw::osprey {
namespace {

using namespace std::chrono_literals;

TEST(OspreyControllerUsbThreads, ReadsWritesAndListingsOverlap) {
  sim::usb::SimUsbDevice d{kControllerVendor, kControllerProduct, "A1"};
  d.answer = [](uint8_t, const std::vector<uint8_t>& w) { return w; };
  sim::usb::SimUsbHost host(sim::usb::SimUsbScenario{{d}});
  auto link = open_controller(host, "A1");
  ASSERT_TRUE(link);
  UsbInterface& usb = **link;

  constexpr int kSenders = 3, kFrames = 100;
  // Until rx is joined, received and end belong to that thread alone. The main thread follows
  // progress through the atomic count and reads the other two after the join, so neither needs a
  // lock.
  std::vector<uint8_t> received;
  std::atomic<bool> stop{false};
  std::atomic<size_t> count{0};
  TransferError end = TransferError::unknown;
  std::thread rx([&] {
    std::array<uint8_t, 512> buf{};
    while (!stop) {
      auto r = usb.bulk_read(kControllerIn, buf, 50ms);
      if (r) {
        received.insert(received.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(*r));
        count = received.size();
      } else if (r.error().kind != TransferError::cancelled) {
        end = r.error().kind;
        return;
      }
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      const std::vector<uint8_t> frame(8, static_cast<uint8_t>(s + 1));
      // ASSERT_TRUE returns from this lambda only, so a failed write ends one sender while the
      // test goes on to its joins.
      for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(usb.bulk_write(kControllerOut, frame, 500ms));
    });
  std::thread lister([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(list_controllers(host));
  });
  for (auto& t : senders) t.join();
  lister.join();
  // 8 bytes × 3 senders × 100 frames = 2400 bytes.
  const size_t expected = size_t{8} * kSenders * kFrames;
  // Finished writes do not mean that their echoes have been read. Unplugging before all have
  // arrived could lose some, so this waits for the full count, for at most 10 s.
  for (auto until = std::chrono::steady_clock::now() + 10s; count < expected && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  host.unplug("A1");  // ends the receive loop
  rx.join();

  EXPECT_EQ(end, TransferError::disconnected);
  // Has to stop the test on a mismatch, because the loop below steps through whole blocks of 8 and
  // would otherwise run past the end.
  ASSERT_EQ(received.size(), expected);
  std::array<int, kSenders + 1> per_sender{};
  for (size_t i = 0; i < received.size(); i += 8) {
    // Frames are never interleaved with each other.
    EXPECT_EQ(std::count(received.begin() + static_cast<ptrdiff_t>(i), received.begin() + static_cast<ptrdiff_t>(i + 8),
                         received[i]),
              8);
    // Senders fill their frames with 1 to 3, so slot 0 stays unused; at() throws on a byte outside
    // the array.
    ++per_sender.at(received[i]);
  }
  for (int s = 1; s <= kSenders; ++s) EXPECT_EQ(per_sender[s], kFrames);
}

}  // namespace
}  // namespace quarvel::hw::osprey
