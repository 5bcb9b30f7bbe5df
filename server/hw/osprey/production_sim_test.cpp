// The Osprey's production steps against the simulated controller: the serial
// change with its restart under the new serial, the bridge reset masks, and
// the switch that serves them.
#include "hw/osprey/production.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "hw/osprey/driver.h"
#include "hw/osprey/transport_link.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"
#include "sim/usb/osprey_controller.h"

namespace quarvel::hw::osprey {
namespace {

using sim::usb::OspreyControllerConfig;
using sim::usb::OspreyControllerSim;
using sim::usb::SimUsbHost;
using namespace std::chrono_literals;

// The host must be declared before the controller, which is constructed from it and needs it
// alive. The 100 ms absence is shorter than the 200 ms the serial change sleeps before its first
// attempt to reopen.
struct Rig {
  explicit Rig(std::string serial) : controller(host, {.serial = std::move(serial), .reboot_absent = 100ms}) {
    controller.plug();
  }
  SimUsbHost host;
  OspreyControllerSim controller;
};

// Covers one valid serial and three refusals: a digit short, a letter in last place, and the right
// shape with an unknown prefix. The first two share a message that quotes the input.
TEST(OspreyProduction, SerialValidation) {
  EXPECT_EQ(validate_serial("1005036000001").value(), OspreyModel::m);
  EXPECT_EQ(validate_serial("100503600000").error().text(), "a serial number is 13 digits, got \"100503600000\"");
  EXPECT_EQ(validate_serial("100503600000A").error().text(), "a serial number is 13 digits, got \"100503600000A\"");
  EXPECT_EQ(validate_serial("1005099000001").error().text(), "unknown Osprey model for serial 1005099000001");
}

TEST(OspreyProduction, NewSerialIsWrittenVerifiedAndTheDeviceComesBackUnderIt) {
  Rig rig("1005018000001");
  auto done = set_serial_number(rig.host, "1005018000001", "1005054000099");  // another size is fine
  ASSERT_TRUE(done) << done.error().text();
  // The file must hold exactly the 13 digits, with no line ending.
  const auto sn = rig.controller.files().at("sn.txt");
  EXPECT_EQ(std::string(sn.begin(), sn.end()), "1005054000099");
  EXPECT_EQ(rig.controller.serial(), "1005054000099");
  EXPECT_EQ(rig.controller.restarts(), 1);

  // A bad serial is refused before the device is touched.
  const size_t before = rig.controller.requests().size();
  // The device already carries its new serial, so this call would find it; the unchanged request
  // count shows that validation stopped it before any request.
  EXPECT_FALSE(set_serial_number(rig.host, "1005054000099", "12"));
  EXPECT_EQ(rig.controller.requests().size(), before);
}

TEST(OspreyProduction, ADeviceThatDoesNotComeBackIsNamedByItsNewSerial) {
  Rig rig("1005018000001");
  rig.controller.update([](OspreyControllerConfig& c) { c.reboot_absent = 300ms; });
  // Time runs only in the driver's sleeps: the 9 s pass before the
  // controller is back.
  testing::FakeClock clock;
  auto done = set_serial_number(rig.host, "1005018000001", "1005018000002", clock);
  ASSERT_FALSE(done);
  // The message gives the new serial because that is the one the wait loop tries to open.
  EXPECT_EQ(done.error().text(),
            "the device did not come back as 1005018000002 after the restart. Unplug it and plug it in again.");
}

TEST(OspreyProduction, BridgeResetMasks) {
  Rig rig("1005054000003");
  struct Case {
    std::vector<uint8_t> groups;
    bool held;
    std::vector<uint8_t> payload;
  };
  // The first payload byte is 0 to hold the reset and 1 to release it. The second is the group
  // mask: no groups gives 0xFF, groups 0 and 2 give 1 + 4 = 0x05, and group 1 gives 0x02.
  const Case cases[] = {{{}, true, {0, 0xFF}}, {{0, 2}, true, {0, 0x05}}, {{1}, false, {1, 0x02}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(reset_ft601_bridge(rig.host, "1005054000003", c.groups, c.held));
    // Request code 3 is the bridge reset, so other traffic on the link does not disturb the check.
    EXPECT_EQ(rig.controller.requests(3).back().payload, c.payload);
  }
  Rig small("1005018000001");
  EXPECT_EQ(reset_ft601_bridge(small.host, "1005018000001", {1}, true).error().text(),
            "group 1 does not exist: a Osprey-S has 1 group(s)");
  // The group is refused before the link is opened, so the controller sees no request at all.
  EXPECT_TRUE(small.controller.requests().empty());
}

TEST(OspreyProduction, ServedOnlyWithTheProductionSwitch) {
  Rig rig("1005036000005");
  Transports t;
  t.usb = [&]() -> UsbHost& { return rig.host; };
  t.d3xx = [] { return std::vector<d3xx::ApiRef>{}; };
  // One driver serves both halves of the test, so the production switch has to take effect at the
  // call and not at construction.
  const Driver driver(nullptr, transport_link(t));
  {
    // The inner scope ends this setting before the switch is turned on below.
    hw::testing::ScopedEnv off("QUARVEL_PRODUCTION", nullptr);
    EXPECT_EQ(driver.ftdi_reset("1005036000005", {true, {1}}).error().kind, DeviceCallError::not_available);
    EXPECT_EQ(driver.set_device_serial("1005036000005", "1005036000006").error().kind, DeviceCallError::not_available);
    EXPECT_TRUE(rig.controller.requests().empty());
  }
  hw::testing::ScopedEnv on("QUARVEL_PRODUCTION", "1");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(driver.ftdi_reset("1005036000005", {true, {1}}));
  // A refusal must come back through the driver with the production step's own text, not as
  // not_available.
  auto refused = driver.ftdi_reset("1005036000005", {false, {4}});
  // The log is flushed before the captured output is read, so that lines still waiting to be
  // written are included.
  ASSERT_TRUE(flush_log());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "group 4 does not exist: a Osprey-M has 2 group(s)");
  EXPECT_NE(logged.find("osprey: production: holding the bridges of 1005036000005 (groups 1)"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("osprey: production: bridge reset of 1005036000005 done"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::hw::osprey
