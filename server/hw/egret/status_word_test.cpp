/*
 * Runs the GPIO read-out against a simulated D3XX library and a fake clock, checking the returned
 * status as well as the library calls and the time slept. Each test opens a device from a JSON
 * description, optionally with faults, and reads through link(), which ties device, read-out state
 * and clock together. Because the state stays in the fixture, a second read in one test sees the
 * effects of the first.
 */
#include "hw/egret/status_word.h"

#include <gtest/gtest.h>

#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::egret {
namespace {

using namespace d3xx;

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

struct EgretGpio : ::testing::Test {
  SimLibrary sim{sim_lib("libquarvel_ftd3xx_sim.so")};
  FakeClock clock;
  GpioReadout readout;
  std::optional<D3xxDevice> device;

  void open_with(const std::string& device_json, const std::string& faults = "") {
    // The old device is destroyed before the simulator loads new contents.
    device.reset();
    sim.load(R"({"d3xx": {"devices": [)" + device_json + R"(], "faults": [)" + faults + "]}}");
    auto d = open(libraries().at(0), "1004250001");
    ASSERT_TRUE(d) << d.error().message();
    device.emplace(std::move(d).value());
    // Fresh state makes the next read set the pins up and settle in full, and the cleared log
    // leaves out the calls made by opening.
    readout = {};
    sim.clear_log();
  }
  EgretLink link() { return {*device, readout, clock}; }
};

TEST_F(EgretGpio, FirstReadOutSetsThePinsUpAndSettles) {
  open_with(R"({"serial": "1004250001", "status": {"firmware_version": 7, "clock_locked": true}})");
  auto s = read_gpio(link());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->firmware_version, 7);
  EXPECT_TRUE(s->clock_locked);
  EXPECT_EQ(clock.slept, 25ms);
  auto calls = sim.calls();
  // Four set-up calls, 33 pairs of read and clock write, and the write that puts the clock low: 71
  // in all.
  ASSERT_EQ(calls.size(), 4u + 33 * 2 + 1);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6),
            (std::vector<std::string>{"FT_SetGPIOPull(1,1)", "FT_EnableGPIO(1,0)", "FT_WriteGPIO(2,0)",
                                      "FT_EnableGPIO(3,2)", "FT_ReadGPIO", "FT_WriteGPIO(2,2)"}));
  EXPECT_EQ(calls.back(), "FT_WriteGPIO(2,0)");
  EXPECT_TRUE(readout.gpio_ready);
  EXPECT_EQ(readout.clock_level, 0);
  EXPECT_EQ(device->gpio_enable, 3u);
  EXPECT_EQ(device->gpio_direction, 2u);

  // Ten milliseconds later only the rest of the settle time is waited, and
  // the set-up is not repeated.
  clock.sleep_for(10ms);
  clock.slept = {};
  sim.clear_log();
  ASSERT_TRUE(read_gpio(link()));
  EXPECT_EQ(clock.slept, 15ms);
  EXPECT_EQ(sim.calls("FT_EnableGPIO").size(), 0u);
}

TEST_F(EgretGpio, WordsDecode) {
  struct Case {
    uint64_t word;
    EgretStatus want;
  };
  // The top bit belongs to no field, so a word of only bit 32 decodes to the defaults.
  const Case cases[] = {
      {uint64_t{1} << 32, {}},
      {(1u << 18) | (1u << 19), {.triggered = true, .clock_locked = true}},
      {0xFu << 20, {.available_bytes = 15 * 4194304}},
      {(0x5u << 10) | (0x2u << 14) | 0xA5, {.firmware_version = 5, .hardware_version = 2, .spi_byte = 0xA5}},
      {0xFu << 24, {.status_bit24 = true, .status_bit25 = true, .status_bit26 = true, .status_bit27 = true}},
  };
  for (const auto& c : cases) {
    open_with(R"({"serial": "1004250001", "status": {"word": )" + std::to_string(c.word) + "}}");
    auto s = read_gpio(link());
    ASSERT_TRUE(s);
    // The word is checked once as clocked out bit by bit and once decoded directly, which tells a
    // shift error from a field error.
    EXPECT_EQ(*s, c.want) << c.word;
    EXPECT_EQ(EgretStatus::decode(c.word), c.want) << c.word;
  }
}

TEST_F(EgretGpio, FailedSetUpIsRepeatedNextTime) {
  open_with(R"({"serial": "1004250001"})", R"({"call": "FT_EnableGPIO", "after": 1, "status": 4})");
  auto s = read_gpio(link());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "FTD3XX error 4 (IO_ERROR)");
  EXPECT_FALSE(readout.gpio_ready);
  sim.clear_log();
  ASSERT_TRUE(read_gpio(link()));
  // The pull is set again because gpio_ready stayed false.
  EXPECT_EQ(sim.calls("FT_SetGPIOPull").size(), 1u);
}

TEST_F(EgretGpio, PoisonedDeviceFailsAfterTheSettleWithoutReading) {
  open_with(R"({"serial": "1004250001"})");
  // With the pins marked ready no set-up call is made, so the empty log shows that the poison
  // check comes before the first pin read.
  readout.gpio_ready = true;
  device->poisoned = 1;
  device->poison_status = 25;
  auto s = read_gpio(link());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "handle poisoned by a pending transfer (FTD3XX 25)");
  EXPECT_EQ(clock.slept, 25ms);
  EXPECT_TRUE(sim.calls().empty());
}

TEST_F(EgretGpio, ReadOutsThatKeepTakingTooLongAreAHardwareFault) {
  open_with(R"({"serial": "1004250001"})");
  // Makes a read-out appear to last at least 100 ms, the shortest duration that is no longer
  // accepted.
  clock.tick = 100ms;
  auto s = read_gpio(link());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "hardware fault: status readout kept failing");
  EXPECT_EQ(sim.calls("FT_ReadGPIO").size(), 33u * 1000);
  // Dropped read-outs still record their time.
  EXPECT_TRUE(readout.last_readout);
}

TEST_F(EgretGpio, WaitForTheClockLock) {
  open_with(R"({"serial": "1004250001"})");
  auto s = read_gpio_until(link(), 0s);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->clock_locked);
  EXPECT_EQ(sim.calls("FT_ReadGPIO").size(), 33u);

  sim.clear_log();
  auto t = read_gpio_until(link(), 2s);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->clock_locked);
  // Pauses of 100 ms fit about 20 times into 2 s, so ten read-outs is a loose lower bound.
  EXPECT_GE(sim.calls("FT_ReadGPIO").size(), 33u * 10);

  open_with(R"({"serial": "1004250001", "status": {"clock_locked": true}})");
  auto u = read_gpio_until(link(), 30s);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->clock_locked);
  EXPECT_EQ(sim.calls("FT_ReadGPIO").size(), 33u);
}

TEST_F(EgretGpio, WaitEndsAtOnceOnAnError) {
  open_with(R"({"serial": "1004250001"})", R"({"call": "FT_ReadGPIO", "status": 30})");
  auto s = read_gpio_until(link(), 30s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "FTD3XX error 30 (DEVICE_NOT_CONNECTED)");
  // Only the settle time: the 100 ms pause between reads is not reached.
  EXPECT_EQ(clock.slept, 25ms);
}

}  // namespace
}  // namespace quarvel::hw::egret
