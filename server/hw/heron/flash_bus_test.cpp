// The flash logic end to end over the simulated FTDI library: the Heron's
// synchronous FIFO.
#include <gtest/gtest.h>

#include "hw/heron/flash_bus.h"
#include "hw/spiflash/flash.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::heron {
namespace {

using namespace spiflash;
using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

// Runs probe and read against a simulated flash and checks both the data and the bytes that went
// over the wire.
TEST(FlashOverHeron, IdentifyAndRead) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210009", "flash": {"manufacturer": 239, "capacity_code": 21,
                                                                         "capacity": 2097152}}]}})");
  auto api = std::get<d2xx::ApiRef>(d2xx::library());
  auto d = d2xx::open(api, "1004210009");
  ASSERT_TRUE(d);
  sim.poke("1004210009", 0x1000, {0xDE, 0xAD, 0xBE, 0xEF});
  FakeClock clock;
  HeronFifoBus bus(*d, clock);
  auto chip = probe_fifo(bus);
  ASSERT_TRUE(chip) << chip.error().message();
  EXPECT_EQ(chip->capacity, 0x200000u);
  // Asks for one byte more than was poked, so the fifth has to come back as the 0xFF of erased
  // flash.
  auto bytes = read_fifo(*chip, bus, 0x1000, 5);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
  // The read's header goes out as one batch of 0x92 pairs.
  auto calls = sim.calls("FT_Write(8,");
  ASSERT_EQ(calls.size(), 1u);
  // Without the 0x92 leads this is 03 00 10 00: the SPI read command and the 24-bit address
  // 0x1000, high byte first.
  EXPECT_EQ(calls[0], "FT_Write(8,9203920092109200)");
  // The Heron runs its transactions without settle waits.
  EXPECT_EQ(clock.slept.count(), 0);
}

TEST(FlashOverHeron, NoAnswerReadsAsZeroAfterTheLastPoll) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // This device has no flash entry, so nothing will answer the exchange.
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210009"}]}})");
  auto api = std::get<d2xx::ApiRef>(d2xx::library());
  auto d = d2xx::open(api, "1004210009");
  ASSERT_TRUE(d);
  FakeClock clock;
  HeronFifoBus bus(*d, clock);
  auto b = bus.exchange(0x9F);
  // Silence is a successful result with value 0, not an error.
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, 0);
  // One queue check for each poll, and no further one after the last.
  EXPECT_EQ(sim.calls("FT_GetQueueStatus").size(), 500u);
  // 500 polls of 5 ms; the last poll is followed by a sleep too.
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace quarvel::hw::heron
