// The flash logic end to end over the simulated FTDI libraries: the Egret's
// D3XX command words with GPIO answers, and the Heron's synchronous FIFO.
#include <gtest/gtest.h>

#include "hw/ftdi/fake_clock.h"
#include "hw/ftdi/sim_library.h"
#include "hw/spiflash/flash.h"
#include "hw/spiflash/links.h"

namespace quarvel::hw::spiflash {
namespace {

using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

// Follows a whole update in order: probe, pad, erase, program, verify, then the recovery record.
// Erase has to precede program because programming can only clear bits.
TEST(FlashOverEgret, ProgramVerifyAndRestoreTheRecoveryRecord) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250007",
      "flash": {"manufacturer": 239, "capacity_code": 23}, "status": {"clock_locked": true}}]}})");
  auto d = d3xx::open(d3xx::libraries().at(0), "1004250007");
  ASSERT_TRUE(d) << d.error().message();
  FakeClock clock;
  d3xx::GpioReadout readout;
  EgretFlashBus bus({*d, readout, clock});

  auto chip = probe(bus);
  ASSERT_TRUE(chip) << chip.error().message();
  EXPECT_EQ(chip->capacity, 0x800000u);

  std::vector<uint8_t> image(700);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x3C);
  // 700 bytes become 768, three full pages, so the comparisons below include 68 bytes of zero
  // padding.
  auto padded = pad_image(image, chip->page_size);
  std::vector<uint64_t> done;
  FlashProgress p{[] { return false; }, [&](const ProgressRecord& r) { done.push_back(r.done); }, "FPGA",
                  static_cast<uint32_t>(padded.size())};
  ASSERT_TRUE(erase(*chip, bus, 0, static_cast<uint32_t>(padded.size()), p));
  ASSERT_TRUE(program(*chip, bus, 0, padded, false, p));
  ASSERT_TRUE(verify(*chip, bus, 0, padded));
  EXPECT_EQ(sim.flash("1004250007", 0, 768), padded);
  // One sector touched gives the single 0 from erase. The three pages follow at 265, 265 + 256 *
  // 735 / 768 = 510 and 265 + 512 * 735 / 768 = 755.
  EXPECT_EQ(done, (std::vector<uint64_t>{0, 265, 510, 755}));

  // The erase above reached only the first sector. The record can go in without one because its
  // place has not been programmed yet.
  auto written = write_image_d3xx(*chip, bus, false);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(*written);
  EXPECT_EQ(sim.flash("1004250007", kRecoveryAddress, 32), recovery_record());
  // The record is now in place, so the second call reports false.
  EXPECT_FALSE(*write_image(*chip, bus, false));
}

TEST(FlashOverEgret, DeviceVanishingMidUpdateIsALinkError) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  // The fault lets the first 40 pipe writes pass, which is enough for the probe, and then strikes
  // during the 16 pages of the program call.
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250007", "flash": {}}],
               "faults": [{"call": "FT_WritePipe", "after": 40, "vanish": true}]}})");
  auto d = d3xx::open(d3xx::libraries().at(0), "1004250007");
  ASSERT_TRUE(d);
  FakeClock clock;
  d3xx::GpioReadout readout;
  EgretFlashBus bus({*d, readout, clock});
  auto chip = probe(bus);
  ASSERT_TRUE(chip);
  auto r = program(*chip, bus, 0, std::vector<uint8_t>(4096, 0), false, {});
  ASSERT_FALSE(r);
  // The library's error text passes through as_text into a Link error, which puts "device link: "
  // in front.
  EXPECT_EQ(r.error().message(), "device link: FTD3XX error 30 (DEVICE_NOT_CONNECTED)");
}

TEST(FlashOverHeron, IdentifyAndRead) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210009", "flash": {"manufacturer": 239, "capacity_code": 21,
                                                                         "capacity": 2097152}}]}})");
  auto api = std::get<d2xx::ApiRef>(d2xx::library());
  auto d = d2xx::open(api, "1004210009");
  ASSERT_TRUE(d);
  // Only four bytes are set; the fifth byte read below is blank flash and comes back as 0xFF.
  sim.poke("1004210009", 0x1000, {0xDE, 0xAD, 0xBE, 0xEF});
  FakeClock clock;
  HeronFifoBus bus(*d, clock);
  auto chip = probe_fifo(bus);
  ASSERT_TRUE(chip) << chip.error().message();
  EXPECT_EQ(chip->capacity, 0x200000u);
  auto bytes = read_fifo(*chip, bus, 0x1000, 5);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
  // The read's header goes out as one batch of 0x92 pairs.
  auto calls = sim.calls("FT_Write(8,");
  // The filter picks writes of 8 bytes, the size of four 0x92 pairs. Select and deselect write 1
  // byte and a single exchange writes 2, so they do not match.
  ASSERT_EQ(calls.size(), 1u);
  // Without the 0x92 bytes this is 03 00 10 00: the read opcode, then address 0x001000 with the
  // high byte first.
  EXPECT_EQ(calls[0], "FT_Write(8,9203920092109200)");
  // The Heron runs its transactions without settle waits.
  EXPECT_EQ(clock.slept.count(), 0);
}

TEST(FlashOverHeron, NoAnswerReadsAsZeroAfterTheLastPoll) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // No flash is configured, so nothing ever reaches the receive queue.
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210009"}]}})");
  auto api = std::get<d2xx::ApiRef>(d2xx::library());
  auto d = d2xx::open(api, "1004210009");
  ASSERT_TRUE(d);
  FakeClock clock;
  HeronFifoBus bus(*d, clock);
  auto b = bus.exchange(0x9F);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, 0);
  EXPECT_EQ(sim.calls("FT_GetQueueStatus").size(), 500u);
  // 500 polls with a 5 ms sleep after each, the last one included.
  EXPECT_EQ(clock.slept, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace quarvel::hw::spiflash
