// The Egret firmware check and update against the simulated D3XX library:
// the flash behind the FPGA, the status word's version and clock, the reboot.
#include "hw/egret/firmware.h"

#include <gtest/gtest.h>

#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"
#include "hw/spiflash/flash.h"

namespace quarvel::hw::egret {
namespace {

using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

constexpr const char* kSerial = "1004250009";

// Builds the simulator's description of one device on firmware version 3. By default it reports
// version 5 after an update, matching the package(5) that the tests install.
std::string scenario(bool locked, const std::string& egret = R"({"version_after_update": 5})") {
  return std::string(R"({"d3xx": {"devices": [{"serial": ")") + kSerial + R"(", "flash": {},
      "status": {"clock_locked": )" + (locked ? "true" : "false") + R"(, "firmware_version": 3},
      "egret": )" + egret + "}]}}";
}

firmware::FirmwarePackage package(std::optional<uint8_t> version, size_t bytes = 10000) {
  firmware::FirmwareImage image;
  image.kind = firmware::ImageKind::fpga;
  image.label = "FPGA image";
  image.version = version;
  image.data.resize(bytes);
  // The bytes run 1, 8, 15 and so on, and repeat only after 256, so lost or shifted data shows up
  // in the comparison.
  for (size_t i = 0; i < bytes; ++i) image.data[i] = static_cast<uint8_t>(i * 7 + 1);
  return {"2026.12", {image}};
}

struct Steps {
  std::vector<std::string> labels;
  void operator()(const std::string& step, uint64_t, uint64_t) {
    // Progress arrives many times per phase, so a repeated label is kept once and the list shows
    // the order of the phases.
    if (labels.empty() || labels.back() != step) labels.push_back(step);
  }
};

TEST(EgretFirmware, UpdateErasesProgramsAndRestarts) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(scenario(true));
  FakeClock clock;
  auto before = check_firmware(kSerial, package(5), clock);
  ASSERT_TRUE(before) << before.error().message();
  EXPECT_EQ(before->release, "2026.12");
  ASSERT_EQ(before->images.size(), 1u);
  // The simulated device is on 3 and the package holds 5, so the image counts as outdated.
  EXPECT_FALSE(before->images[0].up_to_date);

  Steps steps;
  // Passed by reference because a std::function would otherwise copy the object, and the labels
  // would be collected in the copy.
  auto r = update_firmware(kSerial, package(5), false, std::ref(steps), [] { return false; }, clock);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(steps.labels, (std::vector<std::string>{"Checking the recovery firmware", "Erasing the old FPGA image",
                                                    "Writing the new FPGA image", "Restarting the device"}));
  const auto image = package(5).images[0].data;
  EXPECT_EQ(sim.flash(kSerial, 0, static_cast<uint32_t>(image.size())), image);
  // The erase and the write must both have stopped short of the recovery record.
  EXPECT_EQ(sim.flash(kSerial, spiflash::kRecoveryAddress, 32), spiflash::recovery_record());
  // Flash access was entered and left again before the reboot.
  const std::string words = sim.written(kSerial);
  // In this text the register byte comes last: 0300000a enters flash access, 0100000a leaves it
  // through the same register, and 0000000c is the reboot with value 0. Comparing last positions
  // shows that leaving came before the restart.
  EXPECT_NE(words.find("0300000a"), std::string::npos);
  EXPECT_LT(words.rfind("0100000a"), words.rfind("0000000c"));

  auto after = check_firmware(kSerial, package(5), clock);
  ASSERT_TRUE(after);
  // The check opens the device afresh, so this version comes from the restarted device.
  EXPECT_TRUE(after->images[0].up_to_date);
}

// The link's own waits (readout spacing, busy polls, the Part's sleeps) on the
// fake clock: one sector takes seconds, not a readout per byte of the image.
TEST(EgretFirmware, OneSectorUpdateTakesSecondsOfLinkTime) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(scenario(true));
  FakeClock clock;
  auto r = update_firmware(kSerial, package(5, 1000), false, {}, [] { return false; }, clock);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(sim.flash(kSerial, 0, 1000), package(5, 1000).images[0].data);
  // The fake clock adds up the requested sleeps, so the limit applies to simulated waiting and not
  // to the test's run time.
  EXPECT_LT(clock.slept, std::chrono::seconds(20)) << std::chrono::duration<double>(clock.slept).count() << " s";
}

TEST(EgretFirmware, NothingNewerLeavesTheFlashAloneUnlessForced) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(scenario(true));
  FakeClock clock;
  // Version 3 is already installed and an image must be strictly newer, so the call succeeds
  // without entering flash access.
  ASSERT_TRUE(update_firmware(kSerial, package(3), false, {}, {}, clock));
  EXPECT_EQ(sim.written(kSerial).find("0300000a"), std::string::npos);
  // Forced, an image without a version is flashed.
  ASSERT_TRUE(update_firmware(kSerial, package(std::nullopt, 300), true, {}, {}, clock));
  EXPECT_EQ(sim.flash(kSerial, 0, 300), package(std::nullopt, 300).images[0].data);
}

TEST(EgretFirmware, RefusalsAndFailuresKeepTheRecoveryPath) {
  // Shared by the blocks below, while each block loads a simulator of its own and so starts with a
  // fresh device.
  FakeClock clock;
  {
    SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
    sim.load(scenario(false));
    auto r = update_firmware(kSerial, package(5), false, {}, {}, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "The device's clock is not locked, so its firmware cannot be replaced safely. Unplug it, plug it in "
              "again, and retry.");
    // The refusal must come before flash access, so the word that enters it may not appear.
    EXPECT_EQ(sim.written(kSerial).find("0300000a"), std::string::npos);
  }
  {
    // Cancelled while erasing: flash access is still left.
    SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
    sim.load(scenario(true));
    int polls = 0;
    // The callback answers false three times and asks for the cancel on its fourth call, when the
    // work is already under way.
    auto r = update_firmware(kSerial, package(5, 100000), false, {}, [&] { return ++polls > 3; }, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "firmware update cancelled");
    const std::string words = sim.written(kSerial);
    // The last word written is the one leaving flash access, which also proves that no reboot
    // followed the cancelled update.
    EXPECT_EQ(words.substr(words.size() - 8), "0100000a");
    EXPECT_EQ(sim.flash(kSerial, spiflash::kRecoveryAddress, 32), spiflash::recovery_record());
  }
  {
    // An image that would reach the recovery record is refused before erasing.
    SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
    sim.load(scenario(true));
    // Marks the start of the flash, so that an erase from address 0 would be noticed.
    sim.poke(kSerial, 0, {0x12, 0x34});
    auto r = update_firmware(kSerial, package(5, spiflash::kRecoveryAddress), false, {}, {}, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(sim.flash(kSerial, 0, 2), (std::vector<uint8_t>{0x12, 0x34}));
  }
  {
    // A device that never comes back.
    SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
    // The absence of 100000000 ms, more than 27 hours, far exceeds the 15 seconds the restart
    // allows for reopening.
    sim.load(scenario(true, R"({"reboot_absent_ms": 100000000})"));
    auto r = update_firmware(kSerial, package(5), false, {}, {}, clock);
    ASSERT_FALSE(r);
    // The part in brackets is the error of the last failed open, carried into the advice for the
    // user.
    EXPECT_EQ(r.error().message(),
              "The device did not come back after the update (FTD3XX error 2 (DEVICE_NOT_FOUND)). Unplug it and plug it "
              "in again; it falls back on its recovery firmware.");
  }
}

}  // namespace
}  // namespace quarvel::hw::egret
