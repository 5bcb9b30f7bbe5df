// The Osprey firmware check and update against the simulated controller's
// file store: the companion-file comparison, the writes with verification,
// the restart and the device coming back.
#include "hw/osprey/firmware.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "hw/osprey/file_ops.h"
#include "hw/osprey/protocol.h"
#include "sim/usb/osprey_controller.h"

namespace quarvel::hw::osprey {
namespace {

using firmware::ImageKind;
using sim::usb::OspreyControllerConfig;
using sim::usb::OspreyControllerSim;
using sim::usb::SimUsbHost;
using namespace std::chrono_literals;

constexpr const char* kSerial = "1005054000007";

// Byte n is n * 13 + seed modulo 256, so seed 1 starts 1, 14, 27 and the two seeds give images
// with different contents.
firmware::FirmwareImage image(ImageKind kind, std::string label, std::string file, size_t bytes, uint8_t seed) {
  firmware::FirmwareImage i;
  i.kind = kind;
  i.label = std::move(label);
  i.device_file = std::move(file);
  for (size_t n = 0; n < bytes; ++n) i.data.push_back(static_cast<uint8_t>(n * 13 + seed));
  return i;
}

// Neither size is a multiple of the 250-byte block, so each image ends with a short one: 1003 is
// four blocks and 3 bytes, 260 is one block and 10.
firmware::FirmwarePackage package() {
  return {"2026.12",
          {image(ImageKind::fpga, "Core image", "core.bit", 1003, 1), image(ImageKind::mcu, "Controller", "mcu.bin", 260, 2)}};
}

std::vector<uint8_t> digest(const firmware::FirmwareImage& i) {
  auto d = sha256_of(i.data);
  return {d.begin(), d.end()};
}

// A simulated USB host with one plugged controller. The host is declared first because the
// controller is built on it, and so it also outlives it; with() overrides the serial and reboot
// time of the configuration a test passes.
struct Rig {
  explicit Rig(OspreyControllerConfig c = {}) : controller(host, with(std::move(c))) { controller.plug(); }
  static OspreyControllerConfig with(OspreyControllerConfig c) {
    c.serial = kSerial;
    c.reboot_absent = 150ms;
    return c;
  }
  OspreyLinkRef link() { return OspreyLink::open_retrying(host, kSerial).value(); }
  SimUsbHost host;
  OspreyControllerSim controller;
};

// Records progress calls. Repeats of a label in a row are folded into one, since the update
// reports after each block, and monotonic stays false once done has fallen.
struct Steps {
  std::vector<std::string> labels;
  uint64_t last_done = 0, total = 0;
  bool monotonic = true;
  void operator()(const std::string& step, uint64_t done, uint64_t all) {
    if (labels.empty() || labels.back() != step) labels.push_back(step);
    monotonic = monotonic && done >= last_done;
    last_done = done;
    total = all;
  }
};

TEST(OspreyFirmware, ComparesThroughTheDigestFiles) {
  const auto pkg = package();
  // The first companion holds the right digest, the second three stray bytes. Neither image file
  // is stored, which shows that the comparison looks at companions alone.
  Rig rig({.files = {{"core.bit.hash", digest(pkg.images[0])}, {"mcu.bin.hash", {1, 2, 3}}}});
  auto status = compare_images(*rig.link(), pkg);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(status->release, "2026.12");
  EXPECT_EQ(status->images, (std::vector<firmware::FirmwareImageRow>{{"Core image", true, ImageKind::fpga},
                                                                     {"Controller", false, ImageKind::mcu}}));
  Rig blank;
  auto none = compare_images(*blank.link(), pkg);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->images[0].up_to_date);  // no companion file: not up to date
}

TEST(OspreyFirmware, UpdateWritesOnlyWhatIsOutOfDateVerifiesAndComesBack) {
  const auto pkg = package();
  // The core image has a matching companion and is skipped. The controller image has an old
  // one-byte file and no companion, so it is written anew.
  Rig rig({.core_version = 0x21, .files = {{"core.bit.hash", digest(pkg.images[0])}, {"mcu.bin", {9}}}});
  Steps steps;
  auto done = update_firmware(rig.host, kSerial, pkg, false, {std::ref(steps), [] { return false; }});
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(steps.labels, (std::vector<std::string>{"Writing Controller", "Verifying Controller", "Restarting the device"}));
  EXPECT_TRUE(steps.monotonic);
  EXPECT_EQ(steps.total, 260u + 32u);
  const auto files = rig.controller.files();
  EXPECT_EQ(files.at("mcu.bin"), pkg.images[1].data);
  EXPECT_EQ(files.at("mcu.bin.hash"), digest(pkg.images[1]));
  EXPECT_FALSE(files.count("core.bit"));  // up to date: skipped
  EXPECT_EQ(rig.controller.restarts(), 1);
  // An MCU image restarts with flag 3; blocks are at most 250 bytes, the last one short.
  const auto status_requests = rig.controller.requests(7);
  EXPECT_NE(std::find_if(status_requests.begin(), status_requests.end(),
                         [](const auto& r) { return r.payload == std::vector<uint8_t>{3}; }),
            status_requests.end());
  // Sizes leave out the leading operation byte. The 260-byte image goes as 250 and 10, the digest
  // as one block of 32.
  std::vector<size_t> blocks;
  for (const auto& r : rig.controller.requests(2))
    if (!r.payload.empty() && r.payload[0] == 7) blocks.push_back(r.payload.size() - 1);
  EXPECT_EQ(blocks, (std::vector<size_t>{250, 10, 32}));

  // Everything up to date now: nothing written, no restart.
  auto again = update_firmware(rig.host, kSerial, {pkg.release, {pkg.images[1]}}, false, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(rig.controller.restarts(), 1);
}

TEST(OspreyFirmware, AnImageThatArrivesCorruptedNeverRestartsTheDevice) {
  Rig rig({.corrupt_writes = true});
  auto done = update_firmware(rig.host, kSerial, package(), true, {});
  ASSERT_FALSE(done);
  const uint32_t good = crc32_of(package().images[0].data);
  // The expected text holds the checksum of the image with its first byte inverted, here 0x01
  // turned to 0xFE, as the simulated corruption leaves it.
  auto bad_data = package().images[0].data;
  bad_data[0] ^= 0xFF;
  EXPECT_EQ(done.error().text(),
            fmt::format("core.bit arrived corrupted (checksum {:#010x}, expected {:#010x}); the device kept its previous "
                        "firmware",
                        crc32_of(bad_data), good));
  EXPECT_EQ(rig.controller.restarts(), 0);
  // Verification of the image fails before its companion is written, so the next check would find
  // it out of date.
  EXPECT_FALSE(rig.controller.files().count("core.bit.hash"));
}

TEST(OspreyFirmware, RefusalsAndCancellation) {
  {
    Rig rig({.refuse_create = true});
    EXPECT_EQ(update_firmware(rig.host, kSerial, package(), true, {}).error().text(),
              "the device refused to create core.bit");
  }
  {
    Rig rig;
    int blocks = 0;
    // The check runs before each block, so two calls let 500 of the 1003 bytes through and the
    // third cancels. This needs an FPGA image in first place, as the update ignores the callback
    // for other kinds.
    auto done = update_firmware(rig.host, kSerial, package(), true,
                                {{}, [&] { return ++blocks > 2; }});
    EXPECT_EQ(done.error(), OspreyError::cancelled());
    EXPECT_EQ(rig.controller.restarts(), 0);
  }
  {
    // A package's device file must be a plain name; nothing is sent otherwise.
    Rig rig;
    // The bad name sits in the second image, so the empty request list shows that the names are
    // checked before the link opens.
    for (const char* bad : {"../sn.txt", "a/b.bin", "", ".."}) {
      auto pkg = package();
      pkg.images[1].device_file = bad;
      auto done = update_firmware(rig.host, kSerial, pkg, true, {});
      ASSERT_FALSE(done) << bad;
      EXPECT_NE(done.error().text().find("which is not a plain file name"), std::string::npos);
    }
    EXPECT_TRUE(rig.controller.requests().empty());
  }
}

// Sleeps of the driver last at most 20 ms; the time they stand for is added
// to the clock, so the 60 s core wait passes in about two seconds. The
// 200 ms the driver gives the device to leave the bus after the restart
// request is slept in full.
class HurriedClock final : public Clock {
 public:
  // Real time plus the time skipped so far, so the driver's deadlines expire as if each sleep had
  // run in full.
  time_point now() override { return std::chrono::steady_clock::now() + skipped_; }
  void sleep_for(std::chrono::nanoseconds d) override {
    // A 250 ms sleep takes 20 ms and adds 230 ms to skipped_. The match is on exactly 200 ms, so
    // the busy retry of run_file_op also sleeps in full.
    const auto real = d == 200ms ? d : std::min<std::chrono::nanoseconds>(d, 20ms);
    std::this_thread::sleep_for(real);
    skipped_ += d - real;
  }

 private:
  std::chrono::nanoseconds skipped_{0};
};

TEST(OspreyFirmware, ADeviceWhoseCoresDoNotStartAfterTheRestart) {
  // The device reopens but its cores never start, so the update fails after the one restart it
  // requested.
  Rig rig({.core_start_after_restart = -1, .restart_delay = 1ms});
  HurriedClock clock;
  auto done = update_firmware(rig.host, kSerial, package(), true, {}, clock);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "the device restarted but its cores did not start. Unplug it and plug it in again.");
  EXPECT_EQ(rig.controller.restarts(), 1);
}

TEST(OspreyFirmware, BusyAnswersAreRetried) {
  Rig rig({.busy_file_answers = 3});
  auto link = rig.link();
  // An absent file gives 0, and silence would too, so the request count is what proves the
  // retries: three busy answers and the final one make 4.
  EXPECT_EQ(run_file_op(*link, file_op::query, "x", 0).value(), 0);
  EXPECT_EQ(rig.controller.requests(2).size(), 4u);
}

}  // namespace
}  // namespace quarvel::hw::osprey
