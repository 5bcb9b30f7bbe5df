// The Plover link, opening and firmware flows against the simulated Plover
// on a pseudo-terminal, found through the serial-port lookup's seam.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hw/plover/device.h"
#include "hw/plover/firmware.h"
#include "hw/spiflash/flash.h"
#include "sim/plover/pty_device.h"

namespace quarvel::hw::plover {
namespace {

using namespace std::chrono_literals;

// Only the serial-port lookup is replaced; the other transports stay the system's. The lambda
// captures the list by value, so it can be called after the argument is gone and gives the same
// ports each time.
Transports over(std::vector<platform::UsbSerialPort> ports) {
  Transports t = system_transports();
  t.serial_ports = [ports] { return ports; };
  return t;
}

Transports over(const sim::PtyDevice& d) {
  return over(std::vector<platform::UsbSerialPort>{{d.path(), d.usb_serial()}});
}

TEST(PloverLink, OpeningSendsTwentyOneBytesAndHoldsThePort) {
  // The test itself plays the device by holding the far side of a pseudo-terminal. grantpt and
  // unlockpt have to succeed before the near side can be opened, and O_NOCTTY keeps the terminal
  // from becoming the process's controlling one.
  const int far = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(far, 0);
  ASSERT_EQ(grantpt(far), 0);
  ASSERT_EQ(unlockpt(far), 0);
  // The lookup has to pass over FT1 and match the second port, whose 1003250012A loses its
  // trailing letter and becomes 1003250012.
  const Transports t = over({{"/dev/none", "FT1"}, {ptsname(far), "1003250012A"}});
  auto link = open_link(t, "1003250012", kPrefix);
  ASSERT_TRUE(link) << link.error().message();
  std::vector<uint8_t> got(64);
  // The buffer has room for 64 bytes, so extra bytes arriving in the same read would show up in
  // the comparison below. A failed read gives -1, which is raised to 0 before the cast, as it
  // would otherwise become an enormous size.
  const ssize_t n = ::read(far, got.data(), got.size());
  got.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
  std::vector<uint8_t> want(20, 0);
  want.push_back(0x1A);
  EXPECT_EQ(got, want);
  // The first link is still in scope and holds the port, so this open must fail with the serial in
  // its text and not share the port.
  auto second = open_link(t, "1003250012", kPrefix);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Plover 1003250012 is already open");
  auto missing = open_link(t, "1003250099", kPrefix);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no Plover with serial 1003250099");
  // No answer within 500 ms.
  auto status = link->read_status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "device not responding");
  ::close(far);
}

// Two ways of starting badly: a device that answers nothing until it is restarted, which open has
// to recover, and one whose clock never locks, which open has to refuse with its own text. The
// first device stays open while the second is tried under the same serial, so the second refusal
// must come from the PLL and not from the serial being in use.
TEST(PloverOpen, ARestartBringsASilentDeviceBack) {
  sim::PloverConfig quiet;
  quiet.silent_until_restart = true;
  quiet.reboot_ms = 200;
  sim::PtyDevice device(quiet);
  ASSERT_FALSE(device.path().empty()) << device.error();
  auto d = open(over(device), "1003250001");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE((*d)->status.pll_locked);
  EXPECT_EQ((*d)->status.firmware_version, 3);

  sim::PloverConfig unlocked;
  unlocked.pll_locks = false;
  unlocked.reboot_ms = 100;
  sim::PtyDevice never(unlocked);
  auto refused = open(over(never), "1003250001");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "device did not finish starting up (PLL never locked)");
}

firmware::FirmwarePackage package(std::optional<uint8_t> version, size_t bytes = 6000) {
  firmware::FirmwareImage image;
  image.kind = firmware::ImageKind::fpga;
  image.label = "FPGA image";
  image.version = version;
  image.data.resize(bytes);
  // 13 is odd, so the low byte runs through all 256 values before it repeats: 5, 18, 31 and so on.
  // Neighbouring bytes differ, which lets a read-back notice data that is shifted or missing.
  for (size_t i = 0; i < bytes; ++i) image.data[i] = static_cast<uint8_t>(i * 13 + 5);
  return {"2026.12", {image}};
}

// Collects the progress labels in order and ignores the two counts. A step that reports many times
// in a row is kept once, so erase, erase, write gives two labels.
struct Steps {
  std::vector<std::string> labels;
  void operator()(const std::string& step, uint64_t, uint64_t) {
    if (labels.empty() || labels.back() != step) labels.push_back(step);
  }
};

TEST(PloverFirmware, UpdateRunsToTheEndAndTheDeviceComesBack) {
  sim::PloverConfig c;
  c.version_after_update = 5;
  c.reboot_ms = 300;
  sim::PtyDevice device(c);
  const Transports t = over(device);
  // The simulated device starts at version 3, so a package of version 5 counts as an update here
  // and one of version 3 does not.
  auto before = check_firmware(t, "1003250001", package(5));
  ASSERT_TRUE(before) << before.error().message();
  ASSERT_EQ(before->images.size(), 1u);
  EXPECT_FALSE(before->images[0].up_to_date);
  // Up to date already: nothing is touched without force.
  Steps none;
  // std::ref makes the flow report into this very object; a copied callback would collect the
  // labels elsewhere and leave `none` empty whatever happened.
  ASSERT_TRUE(update_firmware(t, "1003250001", package(3), false, std::ref(none), [] { return false; }));
  EXPECT_TRUE(none.labels.empty());

  Steps steps;
  auto r = update_firmware(t, "1003250001", package(5), false, std::ref(steps), [] { return false; });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(steps.labels, (std::vector<std::string>{"Checking the recovery firmware", "Erasing the old FPGA image",
                                                    "Writing the new FPGA image", "Restarting the device"}));
  // The 5 comes from version_after_update in the simulator's settings, not from the image's bytes.
  EXPECT_EQ(device.firmware_version(), 5);
  auto after = check_firmware(t, "1003250001", package(5));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->images[0].up_to_date);
}

TEST(PloverFirmware, FailuresKeepTheirTexts) {
  sim::PloverConfig unlocked;
  unlocked.pll_locks = false;
  sim::PtyDevice a(unlocked);
  auto refused = update_firmware(over(a), "1003250001", package(9), false, {}, [] { return false; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "The device's clock is not locked, so its firmware cannot be replaced safely. Unplug it, plug it in "
            "again, and retry.");

  sim::PloverConfig no_flash;
  no_flash.flash.absent = true;
  sim::PtyDevice b(no_flash);
  // With force set, the up-to-date check cannot end the flow early, so it gets as far as the flash
  // that is absent.
  auto failed = update_firmware(over(b), "1003250001", package(std::nullopt), true, {}, [] { return false; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PloverError::Kind::Flash);

  // A cancelled erase is a flash error marked cancelled.
  sim::PtyDevice c(sim::PloverConfig{});
  // The callback asks for cancellation from its first call on. Version 9 differs from the device's
  // 3, so the flow does not end early as up to date.
  auto cancelled = update_firmware(over(c), "1003250001", package(9), false, {}, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().cancelled) << cancelled.error().message();
}

TEST(PloverFirmware, AnImageReachingTheRecoveryRecordIsRefusedBeforeAnyErase) {
  sim::PtyDevice device(sim::PloverConfig{});
  const Transports t = over(device);
  // One byte past the last whole sector before the record.
  const size_t room = spiflash::kRecoveryAddress - spiflash::kRecoveryAddress % 4096;
  Steps steps;
  auto r = update_firmware(t, "1003250001", package(9, room + 1), false, std::ref(steps), [] { return false; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PloverError::Kind::Flash);
  // The end is counted in whole sectors, as erasing works on those. An image of room + 1 bytes
  // spills one byte into the next sector, so it ends at room + 4096; with a room of 8192, 8193
  // bytes would end at 12288.
  EXPECT_NE(r.error().message().find(fmt::format("it ends at byte {} of the {} it may use", room + 4096, room)),
            std::string::npos)
      << r.error().message();
  // No label at all means the refusal came before the first reported step, the recovery check
  // included.
  EXPECT_TRUE(steps.labels.empty());
  EXPECT_EQ(device.firmware_version(), 3);
}

TEST(PloverFirmware, AnImageTheFlashDoesNotReadBackFailsWithoutARestart) {
  sim::PloverConfig worn;
  // 0x1234 is 4660, inside the 6000-byte image, where the pattern holds 0xA9. A stuck byte beyond
  // the image would go unnoticed by the read-back.
  worn.flash.stuck_byte = 0x1234;
  worn.version_after_update = 5;
  sim::PtyDevice device(worn);
  Steps steps;
  auto r = update_firmware(over(device), "1003250001", package(5), false, std::ref(steps), [] { return false; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, PloverError::Kind::Flash);
  EXPECT_NE(r.error().message().find("the SPI flash does not read back the image written (byte 0x1234)"),
            std::string::npos)
      << r.error().message();
  // The restart label is missing because the failed read-back ends the flow first. The version
  // below must stay 3 for the same reason, although the simulator is set to report 5 after an
  // update.
  EXPECT_EQ(steps.labels, (std::vector<std::string>{"Checking the recovery firmware", "Erasing the old FPGA image",
                                                    "Writing the new FPGA image"}));
  EXPECT_EQ(device.firmware_version(), 3);
}

}  // namespace
}  // namespace quarvel::hw::plover
