// The Plover link over a port that never pauses: what a pseudo-terminal
// cannot play, since its reads return short blocks.
#include <gtest/gtest.h>

#include "hw/transports/ftdi/fake_clock.h"
#include "hw/plover/serial_link.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;
constexpr size_t kMiB = size_t{1} << 20;

// Every read fills whatever it is offered, until `budget` bytes were sent.
class FloodingPort final : public SerialIo {
 public:
  explicit FloodingPort(size_t budget) : budget_(budget) {}
  std::variant<size_t, std::string> read(std::vector<uint8_t>& out, size_t max) override {
    const size_t n = std::min(max, budget_ - sent);
    out.insert(out.end(), n, 0x55);
    sent += n;
    return n;
  }
  std::optional<std::string> write(std::span<const uint8_t>) override { return std::nullopt; }
  std::optional<std::string> flush() override { return std::nullopt; }
  std::optional<std::string> clear_input() override { return std::nullopt; }
  size_t sent = 0;

 private:
  size_t budget_;
};

TEST(PloverLink, ADeviceThatNeverPausesIsDrainedAMebibyteAtATime) {
  testing::FakeClock clock;
  // More than the purge's five seconds of drains can take.
  constexpr size_t kBudget = 128 * kMiB;
  auto owned = std::make_unique<FloodingPort>(kBudget);
  FloodingPort& port = *owned;
  PloverLink link(std::move(owned), "flood", "1003250012", clock);

  auto moved = link.drain();
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(*moved, kMiB);
  EXPECT_EQ(link.received().size(), kMiB);

  // A status read returns with what it holds instead of collecting the flood.
  auto got = link.read_for(3, 500ms);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), kMiB);

  // The purge gives up after its five seconds; the device is still sending.
  ASSERT_TRUE(link.purge());
  EXPECT_GE(clock.slept, 5s);
  EXPECT_LT(port.sent, kBudget);
  EXPECT_TRUE(link.received().empty());
}

}  // namespace
}  // namespace quarvel::hw::plover
