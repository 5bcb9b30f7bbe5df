// Each family's link over its transport, with the simulators behind the
// same seam start-up fills with the machine's own: the device is found and
// opened through the transport; a family whose capture is not built closes it
// again and says so; a device that is not there gets the transport's own text.
#include "hw/registry/transport_links.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "hw/osprey/probe_utils.h"
#include "hw/testing/test_capture_host.h"
#include "sim/ftdi/sim_library.h"
#include "sim/usb/osprey_controller.h"
#include "sim/usb/sim_usb_host.h"

namespace quarvel::hw {
namespace {

using testing::sim_lib;
using testing::SimLibrary;

// Opens the device and reduces the outcome to a text. What was opened is a local, so it is dropped
// before the caller sees "opened"; the tests rely on that when they expect a close call or an open
// count of zero right afterwards. It is declared after the host and so is destroyed before it.
std::string open_text(const DriverRegistry& drivers, DeviceFamily family, const std::string& serial) {
  testing::NoHost host;
  CaptureStart start;
  start.serial = serial;
  start.family = family;
  auto opened = drivers.for_family(family).open(start, host);
  return opened ? std::string("opened") : opened.error();
}

// A pseudo-terminal pair: the far end and the path of the near one.
struct Pty {
  // Stays -1 until posix_openpt succeeds, and the destructor closes it just when it is a real
  // descriptor.
  int far = -1;
  std::string path;
  Pty() {
    far = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(far, 0);
    EXPECT_EQ(grantpt(far), 0);
    // The near end cannot be opened until the pair has been granted and unlocked, so both calls
    // come before its path is handed out.
    EXPECT_EQ(unlockpt(far), 0);
    path = ptsname(far);
  }
  ~Pty() {
    if (far >= 0) close(far);
  }
};

// Covers an open that works, a device whose firmware is marked invalid, and a serial that is not
// there, over the D2XX and D3XX simulators.
TEST(TransportLinks, FtdiFamiliesOpenThroughTheBindings) {
  SimLibrary d2(sim_lib("libquarvel_ftd2xx_sim.so"));
  d2.load(R"({"d2xx": {"devices": [{"serial": "1004210001"}, {"serial": "1003020007", "curlew": {}},
                                    {"serial": "1003050001", "eeprom": []}]}})");
  SimLibrary d3(sim_lib("libquarvel_ftd3xx_sim.so"));
  d3.load(R"({"d3xx": {"devices": [{"serial": "1004250001"}]}})");
  const DriverRegistry drivers(nullptr, transport_links(system_transports()));
  d2xx::library();  // loaded once per process, before the calls counted here
  // Loading the library may leave calls in the simulator's log. Clearing it here lets the checks
  // below compare the whole list of opens and closes, not just look for an entry.
  d2.clear_log();

  // The Heron's, Egret's and Curlew's links capture; their end-to-end tests
  // drive whole opens against the simulated devices.
  EXPECT_EQ(open_text(drivers, DeviceFamily::curlew, "1003020007"), "opened");
  EXPECT_EQ(d2.calls("FT_OpenEx"), (std::vector<std::string>{"FT_OpenEx(1003020007,1)"}));
  // Exactly one close for the one open, made when open_text dropped the capture.
  EXPECT_EQ(d2.calls("FT_Close"), (std::vector<std::string>{"FT_Close"}));
  // Silent, with no valid firmware mark in its EEPROM.
  EXPECT_EQ(open_text(drivers, DeviceFamily::curlew, "1003050001"),
            "the device's firmware is marked invalid: a firmware update did not complete");
  // The refused open must give its claim back: d2xx_family_scan does not list devices while a
  // claim is counted.
  EXPECT_EQ(d2xx::claimed_count(), 0u);
  EXPECT_EQ(open_text(drivers, DeviceFamily::heron, "1004219999"),
            "FTD2XX error 2 (DEVICE_NOT_FOUND) while opening the device");

  EXPECT_EQ(open_text(drivers, DeviceFamily::egret, "1004250001"), "opened");
  EXPECT_EQ(d3xx::open_count(), 0u);
  // rfind with position 0 is a starts-with test, so the error number and the text after the prefix
  // are left open.
  EXPECT_EQ(open_text(drivers, DeviceFamily::egret, "1004259999").rfind("FTD3XX error", 0), 0u);
}

// The simulated controller is reached through the USB host, while the one D3XX device has another
// serial and so cannot be what was opened.
TEST(TransportLinks, OspreyOpensItsControllerOnTheUsbHost) {
  SimLibrary d3(sim_lib("libquarvel_ftd3xx_sim.so"));
  d3.load(R"({"d3xx": {"devices": [{"serial": "100510100001"}]}})");
  sim::usb::SimUsbHost usb;
  sim::usb::OspreyControllerSim controller(usb, {.serial = "1005018000001"});
  controller.plug();
  Transports t = system_transports();
  // The lambda holds a reference to the local host, which is declared before the transports and
  // the registry and so outlives both.
  t.usb = [&]() -> osprey::UsbHost& { return usb; };
  const DriverRegistry drivers(nullptr, transport_links(t));
  EXPECT_EQ(open_text(drivers, DeviceFamily::osprey, "1005018000001"), "opened");
  EXPECT_EQ(usb.open_interfaces(), 0);
  EXPECT_EQ(d3xx::open_count(), 0u);
  EXPECT_EQ(open_text(drivers, DeviceFamily::osprey, "1005018000002"), "Osprey controller 1005018000002 not found on USB");
  // This serial is the beginning of the plugged controller's 1005018000001; a search by prefix
  // would find it, so the test pins a full match.
  EXPECT_EQ(open_text(drivers, DeviceFamily::osprey, "1005018"), "Osprey controller 1005018 not found on USB");
}

// Tells three failures apart by their text: a port that opens but stays silent, a serial that no
// port has, and a port that is listed but cannot be opened.
TEST(TransportLinks, PloverOpensItsSerialPort) {
  Pty pty;
  Transports t = system_transports();
  t.serial_ports = [&] {
    // The second port's serial ends in A, yet asking for 1003250012 must find it: the start-up
    // error below comes from a port that was matched and opened. The first entry shows that ports
    // of other serials are passed over.
    return std::vector<platform::UsbSerialPort>{{"/dev/none", "FT123"}, {pty.path, "1003250012A"}};
  };
  const DriverRegistry drivers(nullptr, transport_links(t));
  // Nothing answers on the far end: no clock after a restart either.
  EXPECT_EQ(open_text(drivers, DeviceFamily::plover, "1003250012"),
            "device did not finish starting up (PLL never locked)");
  EXPECT_EQ(open_text(drivers, DeviceFamily::plover, "1003250099"), "no Plover with serial 1003250099");
  t.serial_ports = [] { return std::vector<platform::UsbSerialPort>{{"/nonexistent/tty", "1003250012"}}; };
  // A second registry is needed because the first was built from the transports as they were
  // before serial_ports was replaced.
  const DriverRegistry missing(nullptr, transport_links(t));
  EXPECT_EQ(open_text(missing, DeviceFamily::plover, "1003250012").rfind("serial port: opening /nonexistent/tty", 0), 0u);
}

TEST(SerialPort, APortIsHeldByOneOpenAtATime) {
  Pty pty;
  auto first = platform::SerialPort::open(pty.path, {});
  ASSERT_TRUE(std::holds_alternative<platform::SerialPort>(first));
  auto second = platform::SerialPort::open(pty.path, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(second), "opening " + pty.path + ": " + std::string(platform::kPortInUse));
  // Assigning a string to the variant destroys the SerialPort inside it, which lets go of the
  // port; the open below succeeds just because of that.
  first = std::string("closed");
  EXPECT_TRUE(std::holds_alternative<platform::SerialPort>(platform::SerialPort::open(pty.path, {})));
}

// With the environment variable set, the ports come from a file with one "path serial" pair per
// line.
TEST(SerialPorts, AFileStandsForTheMachinesPorts) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quarvel-ports-XXXXXX").string();
  // mkstemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer, and name then points at the real path.
  char* name = pattern.data();
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The middle line has no serial and must be skipped without ending the read: the line after it
  // is still expected.
  const std::string text = "/dev/pts/7 1003250001A\nbroken\n/dev/pts/8 FT99\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  testing::ScopedEnv env("QUARVEL_SERIAL_PORTS_FILE", name);
  EXPECT_EQ(platform::system_usb_serial_ports(),
            (std::vector<platform::UsbSerialPort>{{"/dev/pts/7", "1003250001A"}, {"/dev/pts/8", "FT99"}}));
  ::unlink(name);
}

TEST(SerialPort, BytesBothWaysTimeOutsAndClearing) {
  using namespace std::chrono_literals;
  Pty pty;
  // The last setting, 20 ms, is the read time-out that the empty reads below wait for.
  auto opened = platform::SerialPort::open(pty.path, {115200, 8, 'N', 1, false, 20ms});
  ASSERT_TRUE(std::holds_alternative<platform::SerialPort>(opened)) << std::get<std::string>(opened);
  auto& port = std::get<platform::SerialPort>(opened);

  // Zeros show that the length is not taken from a terminator, and 0x1A is Ctrl-Z to a terminal;
  // all five bytes must pass unchanged.
  const std::vector<uint8_t> out = {0, 0, 0, 2, 0x1A};
  // False means success here: write, flush and clear_input give back something that tests true
  // when they fail.
  EXPECT_FALSE(port.write(out));
  EXPECT_FALSE(port.flush());
  // Larger than the five bytes sent, so that extra bytes would show up in the count.
  uint8_t got[8] = {};
  ASSERT_EQ(::read(pty.far, got, sizeof got), 5);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), out);

  std::vector<uint8_t> in;
  const auto waited = port.read(in, 16);  // nothing: the time-out
  ASSERT_TRUE(std::holds_alternative<size_t>(waited));
  EXPECT_EQ(std::get<size_t>(waited), 0u);
  ASSERT_EQ(::write(pty.far, "\x01\x02\x03", 3), 3);
  // Asks for two of the three bytes sent, so 0x03 stays queued for the clearing step.
  auto r = port.read(in, 2);
  ASSERT_TRUE(std::holds_alternative<size_t>(r));
  EXPECT_EQ(in, (std::vector<uint8_t>{1, 2}));

  // Drops the leftover 0x03; if it survived, the next read would return it instead of timing out
  // empty.
  EXPECT_FALSE(port.clear_input());
  in.clear();
  port.read(in, 16);
  EXPECT_TRUE(in.empty());

  // One bad value each: the baud rate, the data bits, the parity. The port is still held by the
  // open above, so an answer of "unsupported" and not of a port in use shows that settings are
  // checked before the port is taken.
  for (const platform::SerialSettings& bad : {platform::SerialSettings{12345}, platform::SerialSettings{115200, 9},
                                              platform::SerialSettings{115200, 8, 'X'}}) {
    auto refused = platform::SerialPort::open(pty.path, bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused).rfind("unsupported", 0), 0u);
  }
}

}  // namespace
}  // namespace quarvel::hw
