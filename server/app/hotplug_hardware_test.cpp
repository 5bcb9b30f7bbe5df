/*
 * Runs the hardware scan against a simulated D2XX library, made-up serial ports and a made-up tty
 * class tree. The first test drives HotplugScanner through successive passes, the second calls the
 * Plover scan and the Osprey status step directly, and the third checks how serial ports are read
 * from the file system. The helpers supply the transports, the driver lookup and a compact text
 * form of device lists for comparison.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/hotplug_monitor.h"
#include "core/log.h"
#include "hw/model_table/model_table.h"
#include "hw/osprey/scan.h"
#include "hw/registry/driver_registry.h"
#include "hw/registry/transport_links.h"
#include "hw/transports/transports.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::app {
namespace {

namespace fs = std::filesystem;
using hw::testing::sim_lib;
using hw::testing::SimLibrary;

// The machine's transports with the given serial ports.
hw::Transports transports_with(std::vector<platform::UsbSerialPort> ports) {
  hw::Transports t = hw::system_transports();
  // Replaces only the port listing, so serial ports plugged into the test machine do not reach the
  // scan.
  t.serial_ports = [ports = std::move(ports)] { return ports; };
  return t;
}

hw::ScanDrivers lookup(const hw::DriverRegistry& drivers) {
  // Holds the registry by reference, so the registry must outlive the returned lookup.
  return [&drivers](hw::DeviceFamily f) -> const hw::Driver& { return drivers.for_family(f); };
}

// One text per device, "serial|description|model" with "|booting" when set; probes are not part of
// it.
std::vector<std::string> rows(const std::vector<HwDeviceInfo>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.serial + "|" + d.description + "|" + d.model + (d.booting ? "|booting" : ""));
  return out;
}

// The D2XX families come from the simulated library, one listing per pass; a
// device unplugged in the scenario leaves the next published list.
TEST(HardwareScan, SimulatedD2xxDevicesAppearOnceAndLeave) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(R"({"d2xx": {"devices": [
    {"serial": "1004210001", "description": "Heron unit"},
    {"serial": "1003020007", "description": "FT2232H", "unplug_after_listings": 2},
    {"serial": "1003999999", "description": "not a Curlew"}]}})");
  auto table = std::make_shared<const hw::BuiltInModelTable>();
  const hw::DriverRegistry drivers(table, hw::transport_links(transports_with({})));
  hw::DeviceRegistry registry;
  HotplugScanner scanner(lookup(drivers), std::nullopt, table.get(), registry);
  // Heron and Curlew list once each per pass: the Curlew is in the first two
  // listings, so in the first pass only.
  auto first = scanner.pass();
  ASSERT_TRUE(first);
  // A minimum and not an exact count: apart from the serial ports the transports are the machine's
  // own and may add devices.
  ASSERT_GE(first->size(), 2u);
  // The Heron keeps the description the library gave, while the Curlew shows "Curlew-1" in place
  // of "FT2232H".
  EXPECT_EQ(rows({(*first)[0], (*first)[1]}),
            (std::vector<std::string>{"1004210001|Heron unit|heron", "1003020007|Curlew-1|curlew-1"}));
  auto second = scanner.pass();
  ASSERT_TRUE(second);
  ASSERT_GE(second->size(), 1u);
  EXPECT_EQ((*second)[0].serial, "1004210001");
  // Searches the whole list, so the device may not reappear at another position either.
  for (const auto& d : *second) EXPECT_NE(d.serial, "1003020007");
  // An empty result means that there is nothing new to publish, not that no device is there.
  EXPECT_FALSE(scanner.pass());  // nothing changed
}

TEST(HardwareScan, OspreyStatusAndPloverPorts) {
  // Two ports share one serial and the third has a serial of no Plover; the scan must give a
  // single device.
  const std::vector<platform::UsbSerialPort> ports{
      {"/dev/ttyUSB0", "1003250012"}, {"/dev/ttyUSB1", "1003250012"}, {"/dev/ttyUSB2", "FT123"}};
  using quarvel::ProbeModel;
  using hw::DeviceListing;
  // Answers for one device only, with a probe in the first slot and none in the second; every
  // other serial fails.
  auto reader = [](const std::string& serial) -> Result<hw::osprey::ListingStatus, std::string> {
    if (serial == "1005036001") return hw::osprey::ListingStatus{{ProbeModel::Q711, std::nullopt}, false};
    return err(std::string("no answer"));
  };
  const hw::DriverRegistry drivers(nullptr, hw::transport_links(transports_with(ports)));
  auto scanned = drivers.for_family(hw::DeviceFamily::plover).scan(std::nullopt);
  ASSERT_TRUE(scanned);
  const auto* plover_devices = std::get_if<hw::ScannedDevices>(&*scanned);
  ASSERT_TRUE(plover_devices);
  std::vector<std::string> plover;
  for (const auto& d : *plover_devices) plover.push_back(d.serial);
  EXPECT_EQ(plover, (std::vector<std::string>{"1003250012"}));

  // The Plover entry is there to stay untouched: the reader would fail for its serial too, yet it
  // must not be marked as booting.
  std::vector<DeviceListing> list{{"1005036001", "Osprey-M", "osprey-m", {}, false},
                                 {"1005018002", "Osprey-S", "osprey-s", {}, false},
                                 {"1003250012", "Plover", "plover", {}, false}};
  ::testing::internal::CaptureStderr();
  hw::osprey::fill_status(list, std::nullopt, reader);
  // The log must be flushed before the capture ends, or the expected line might not be in the
  // captured text.
  ASSERT_TRUE(flush_log());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(list[0].probes, (std::vector<std::optional<ProbeModel>>{ProbeModel::Q711, std::nullopt}));
  EXPECT_FALSE(list[0].booting);
  // Unreadable without an earlier listing: booting, with one log line.
  EXPECT_TRUE(list[1].booting);
  EXPECT_NE(logged.find("hotplug: cannot read 1005018002's status (no answer)"), std::string::npos) << logged;
  EXPECT_FALSE(list[2].booting);
  // With an earlier listing the device keeps what that said.
  std::vector<DeviceListing> again{{"1005018002", "Osprey-S", "osprey-s", {}, false}};
  std::optional<std::vector<DeviceListing>> previous =
      std::vector<DeviceListing>{{"1005018002", "Osprey-S", "osprey-s", {ProbeModel::Q710}, false}};
  // The reader still fails for this serial, so the Q710 probe can only come from the earlier
  // listing.
  hw::osprey::fill_status(again, previous, reader);
  EXPECT_EQ(again[0].probes, (std::vector<std::optional<ProbeModel>>{ProbeModel::Q710}));
  EXPECT_FALSE(again[0].booting);
}

// A kernel tty class with a USB serial adapter, a virtual terminal and a
// USB device without a serial number.
TEST(HardwareScan, UsbSerialPortsOfTheTtyClass) {
  const fs::path root = fs::temp_directory_path() / ("quarvel-tty-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Both USB devices get an interface folder with a tty below it; they differ in that only the
  // first gets a serial file.
  const fs::path usb = root / "devices/usb1/1-1", nameless = root / "devices/usb1/1-2";
  fs::create_directories(usb / "1-1:1.0/ttyUSB0");
  fs::create_directories(nameless / "1-2:1.0/ttyUSB1");
  fs::create_directories(root / "devices/virtual/tty0");
  for (const auto& d : {usb, nameless}) std::ofstream(d / "idVendor") << "0403\n";
  // The line feed must not become part of the serial that is read.
  std::ofstream(usb / "serial") << "1003250077\n";
  fs::create_directories(root / "class");
  fs::create_directories(root / "class/ttyUSB0");
  // The link leads to the interface folder, while vendor and serial lie one level above it in the
  // USB device's folder.
  fs::create_directory_symlink(usb / "1-1:1.0", root / "class/ttyUSB0/device");
  fs::create_directories(root / "class/ttyUSB1");
  fs::create_directory_symlink(nameless / "1-2:1.0", root / "class/ttyUSB1/device");
  // A virtual terminal has no device link and must be left out.
  fs::create_directories(root / "class/tty0");
  EXPECT_EQ(platform::usb_serial_ports(root / "class"),
            (std::vector<platform::UsbSerialPort>{{"/dev/ttyUSB0", "1003250077"}}));
  // A missing class folder gives an empty list and no error.
  EXPECT_TRUE(platform::usb_serial_ports(root / "missing").empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace quarvel::app
