// The flash logic end to end over the simulated FTDI library: the Egret's
// D3XX command words with answers in the status word.
#include <gtest/gtest.h>

#include "hw/transports/ftdi/fake_clock.h"
#include "hw/egret/flash_bus.h"
#include "hw/spiflash/flash.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::egret {
namespace {

using namespace spiflash;
using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

TEST(FlashOverEgret, ProgramVerifyAndRestoreTheRecoveryRecord) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250007",
      "flash": {"manufacturer": 239, "capacity_code": 23}, "status": {"clock_locked": true}}]}})");
  auto d = d3xx::open(d3xx::libraries().at(0), "1004250007");
  ASSERT_TRUE(d) << d.error().message();
  FakeClock clock;
  GpioReadout readout;
  EgretFlashBus bus({*d, readout, clock});

  auto chip = probe(bus);
  ASSERT_TRUE(chip) << chip.error().message();
  // Capacity code 23 stands for 2 to the 23rd bytes, which is 0x800000.
  EXPECT_EQ(chip->capacity, 0x800000u);

  std::vector<uint8_t> image(700);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x3C);
  // The 700 bytes do not fill whole pages; padding brings them to the 768 compared below.
  auto padded = pad_image(image, chip->page_size);
  std::vector<uint64_t> done;
  // Erase and program get the same p, so done gathers the records of both in call order.
  FlashProgress p{[] { return false; }, [&](const ProgressRecord& r) { done.push_back(r.done); }, "FPGA",
                  static_cast<uint32_t>(padded.size())};
  // Programming NOR flash can only clear bits, so the range has to be erased first.
  ASSERT_TRUE(erase(*chip, bus, 0, static_cast<uint32_t>(padded.size()), p));
  ASSERT_TRUE(program(*chip, bus, 0, padded, false, p));
  ASSERT_TRUE(verify(*chip, bus, 0, padded));
  // Looks into the simulated chip directly, so a mistake that program and verify share over the
  // bus would still show.
  EXPECT_EQ(sim.flash("1004250007", 0, 768), padded);
  EXPECT_EQ(done, (std::vector<uint64_t>{0, 265, 510, 755}));

  auto written = write_image_d3xx(*chip, bus, false);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(*written);
  EXPECT_EQ(sim.flash("1004250007", kRecoveryAddress, 32), recovery_record());
  EXPECT_FALSE(*write_image(*chip, bus, false));
}

TEST(FlashOverEgret, DeviceVanishingMidUpdateIsALinkError) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  // The fault count must leave probe enough writes to succeed yet run out within the 4096-byte
  // program; a probe needing more writes would trip the assertion on chip instead.
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250007", "flash": {}}],
               "faults": [{"call": "FT_WritePipe", "after": 40, "vanish": true}]}})");
  auto d = d3xx::open(d3xx::libraries().at(0), "1004250007");
  ASSERT_TRUE(d);
  FakeClock clock;
  GpioReadout readout;
  EgretFlashBus bus({*d, readout, clock});
  auto chip = probe(bus);
  ASSERT_TRUE(chip);
  auto r = program(*chip, bus, 0, std::vector<uint8_t>(4096, 0), false, {});
  ASSERT_FALSE(r);
  // The bus passes on the driver's text, and the flash layer puts its own prefix before it.
  EXPECT_EQ(r.error().message(), "device link: FTD3XX error 30 (DEVICE_NOT_CONNECTED)");
}

}  // namespace
}  // namespace quarvel::hw::egret
