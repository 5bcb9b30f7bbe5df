/*
 * Runs the controller listing, opening and bulk transfers against a simulated USB host, then
 * checks how libusb error codes are worded. A scenario holds the attached devices and the faults
 * to inject, and tests also plug, unplug and deliver bytes while a link is open. Links come from
 * open_controller and give up their interface when destroyed, which the host's call log and open
 * count make visible. One test goes to the machine's real bus and accepts whatever is attached
 * there.
 */
#include "hw/osprey/controller_usb.h"

#include <gtest/gtest.h>

#include <libusb.h>

#include <cctype>
#include <thread>

#include "hw/transports/usb/libusb_host.h"
#include "sim/usb/sim_usb_host.h"

namespace quarvel::hw::osprey {
namespace {

using sim::usb::SimUsbCall;
using sim::usb::SimUsbDevice;
using sim::usb::SimUsbFault;
using sim::usb::SimUsbHost;
using sim::usb::SimUsbScenario;
using namespace std::chrono_literals;

SimUsbDevice controller(std::string serial) { return {kControllerVendor, kControllerProduct, std::move(serial)}; }

// Echoes every frame written to the OUT endpoint back on the IN endpoint.
SimUsbDevice echoing_controller(std::string serial) {
  SimUsbDevice d = controller(std::move(serial));
  d.answer = [](uint8_t, const std::vector<uint8_t>& w) { return w; };
  return d;
}

TEST(OspreyControllerUsb, ListsTheControllersAmongTheAttachedDevices) {
  // Three of the six devices are listed. Two have one id wrong and one has the right ids but no
  // serial, while an empty serial counts as a serial and stays in the list.
  SimUsbHost host(SimUsbScenario{{
      controller("1005018A"),
      {kControllerVendor, 0x0001, "X"},
      {0x0403, kControllerProduct, "Y"},
      {kControllerVendor, kControllerProduct, std::nullopt},
      controller(""),
      controller("1005054B"),
  }});
  auto serials = list_controllers(host);
  ASSERT_TRUE(serials);
  EXPECT_EQ(*serials, (std::vector<std::string>{"1005018A", "", "1005054B"}));

  // Serials are asked for only of the controller's ids.
  auto all = host.list_devices({kControllerVendor, kControllerProduct});
  ASSERT_TRUE(all);
  // All six records come back although ids were passed, so the ids choose whose serial is read and
  // not which devices are returned. Code that uses the listing has to filter by id itself.
  ASSERT_EQ(all->size(), 6u);
  EXPECT_EQ((*all)[1].record.serial, std::nullopt);
  EXPECT_EQ((*all)[2].record.serial, std::nullopt);

  host.unplug("1005018A");
  EXPECT_EQ(*list_controllers(host), (std::vector<std::string>{"", "1005054B"}));
  // A device plugged in again joins at the end, so a controller's position in the list does not
  // identify it.
  host.plug(controller("1005018A"));
  EXPECT_EQ(*list_controllers(host), (std::vector<std::string>{"", "1005054B", "1005018A"}));
  EXPECT_TRUE(list_controllers(*std::make_unique<SimUsbHost>()).value().empty());
}

TEST(OspreyControllerUsb, AFailedListingIsTheLibrarysText) {
  // With a count of 1 the fault is used up by the first listing, and the second one below succeeds
  // on the same host.
  SimUsbHost host(SimUsbScenario{{controller("A1")},
                                 {{.call = SimUsbCall::list, .count = 1, .usb_error = {"Input/Output Error", 5}}}});
  auto first = list_controllers(host);
  ASSERT_FALSE(first);
  // The error's number follows its text in parentheses.
  EXPECT_EQ(first.error(), "Input/Output Error (5)");
  EXPECT_EQ(*list_controllers(host), std::vector<std::string>{"A1"});
}

TEST(OspreyControllerUsb, OpensTheControllerWithTheSerialAndClaimsItsInterface) {
  SimUsbHost host(SimUsbScenario{{
      controller("A10"),
      echoing_controller("A1"),
      controller("A1"),  // only the first is opened
  }});
  {
    // The inner block limits the link's life: leaving it destroys the link, which must release the
    // interface and bring the open count from 1 back to 0.
    auto link = open_controller(host, "A1");
    ASSERT_TRUE(link);
    EXPECT_EQ(host.open_interfaces(), 1);
    const std::vector<uint8_t> frame = {0x55, 0xAA, 0x00, 0x04, 0x07, 0x00, 0x12, 0x34};
    auto w = (*link)->bulk_write(kControllerOut, frame, 500ms);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, frame.size());
    EXPECT_EQ(host.written("A1", kControllerOut), std::vector<std::vector<uint8_t>>{frame});

    // The answer may come in pieces smaller than the buffer or larger.
    std::array<uint8_t, 5> buf{};
    auto r = (*link)->bulk_read(kControllerIn, buf, 50ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 5u);
    // The echo is 8 bytes and the buffer holds 5, so the first read fills the buffer and this one
    // gets the remaining 3. Bytes past the returned length are not part of the answer, hence the
    // comparison of the first three alone.
    r = (*link)->bulk_read(kControllerIn, buf, 50ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), (std::vector<uint8_t>{0x00, 0x12, 0x34}));
  }
  EXPECT_EQ(host.open_interfaces(), 0);
  const auto calls = host.calls();
  // The open is the second call because open_controller lists the bus first. The 2 is
  // kControllerInterface.
  EXPECT_EQ(calls[1], "open(A1,2)");
  EXPECT_EQ(calls.back(), "release(A1,2)");
}

TEST(OspreyControllerUsb, OpenFailuresCarryTheLinkTexts) {
  struct Case {
    const char* name;
    SimUsbScenario scenario;
    std::string serial;
    std::string text;
  };
  // The wording shows which step failed. Without a match in the listing the text names the serial,
  // while a failed listing or open carries the library's text. A device that vanishes after being
  // listed therefore reads as a USB error and not as "not found".
  const Case cases[] = {
      {"absent", {{controller("A1")}}, "A2", "Osprey controller A2 not found on USB"},
      {"another product with the serial", {{{kControllerVendor, 0x0001, "A1"}}}, "A1",
       "Osprey controller A1 not found on USB"},
      {"serials compare byte for byte", {{controller("a1")}}, "A1", "Osprey controller A1 not found on USB"},
      {"access denied",
       {{controller("A1")}, {{.call = SimUsbCall::open, .usb_error = {sim::usb::kAccessDenied}}}},
       "A1",
       "USB error: Access denied (insufficient permissions)"},
      {"busy",
       {{controller("A1")}, {{.call = SimUsbCall::open, .usb_error = {sim::usb::kBusy}}}},
       "A1",
       "USB error: Resource busy"},
      {"gone between listing and opening",
       {{controller("A1")},
        {{.call = SimUsbCall::open, .usb_error = {sim::usb::kNoDevice}, .vanish = true}}},
       "A1",
       "USB error: No such device (it may have been disconnected)"},
      {"listing fails",
       {{controller("A1")}, {{.call = SimUsbCall::list, .usb_error = {"Other error", 71}}}},
       "A1",
       "USB error: Other error (71)"},
  };
  for (const auto& c : cases) {
    SimUsbHost host(c.scenario);
    auto link = open_controller(host, c.serial);
    ASSERT_FALSE(link) << c.name;
    EXPECT_EQ(link.error().text(), c.text) << c.name;
    // A failed open must not leave an interface claimed.
    EXPECT_EQ(host.open_interfaces(), 0) << c.name;
  }
}

TEST(OspreyControllerUsb, AnInterfaceMissingFromTheDeviceIsNotClaimed) {
  SimUsbDevice d = controller("A1");
  // The device lacks interface 2, the one open_controller claims. It is still found by its serial,
  // so the error comes from the open and not from the search.
  d.interfaces = {0};
  SimUsbHost host(SimUsbScenario{{d}});
  auto link = open_controller(host, "A1");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().text(), "USB error: Entity not found");
}

TEST(OspreyControllerUsb, AReadWithNothingToDeliverTimesOutAsCancelled) {
  SimUsbHost host(SimUsbScenario{{controller("A1")}});
  auto link = open_controller(host, "A1");
  ASSERT_TRUE(link);
  std::array<uint8_t, 512> buf{};
  const auto t0 = std::chrono::steady_clock::now();
  auto r = (*link)->bulk_read(kControllerIn, buf, 20ms);
  // The read has to wait out its whole timeout before it fails; an immediate "Cancelled" would
  // turn a receive loop into a busy loop.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Cancelled");

  // Bytes that arrive while a read waits end the wait.
  std::jthread sender([&] {
    std::this_thread::sleep_for(10ms);
    host.deliver("A1", kControllerIn, {1, 2, 3});
  });
  r = (*link)->bulk_read(kControllerIn, buf, 5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 3u);
}

TEST(OspreyControllerUsb, ADeviceGoneMidUseFailsItsTransfersAsDisconnected) {
  SimUsbHost host(SimUsbScenario{{controller("A1")}});
  auto link = open_controller(host, "A1");
  ASSERT_TRUE(link);
  std::array<uint8_t, 512> buf{};
  // Unplugs from a second thread so that the device disappears while the read below is most likely
  // already waiting.
  std::jthread unplugger([&] {
    std::this_thread::sleep_for(10ms);
    host.unplug("A1");
  });
  auto r = (*link)->bulk_read(kControllerIn, buf, 5s);  // a waiting read wakes up
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransferError::disconnected);
  const std::vector<uint8_t> one = {1};
  auto w = (*link)->bulk_write(kControllerOut, one, 500ms);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text(), "Disconnected");
  // Once the device is gone the listing still succeeds, just without it, and opening it again is
  // "not found" instead of a USB error. The old link stays disconnected.
  EXPECT_TRUE(list_controllers(host).value().empty());
  EXPECT_EQ(open_controller(host, "A1").error().text(), "Osprey controller A1 not found on USB");
}

TEST(OspreyControllerUsb, InjectedTransferFaultsFireAfterThePassingCalls) {
  SimUsbHost host(SimUsbScenario{
      {controller("A1"), controller("B2")},
      {{.call = SimUsbCall::bulk_write, .serial = "A1", .after = 1, .count = 2,
        .transfer = {TransferError::stall}},
       {.call = SimUsbCall::bulk_read, .serial = "A1", .count = -1, .transfer = {TransferError::unknown, -99}},
       {.call = SimUsbCall::bulk_write, .serial = "B2", .transfer = {TransferError::disconnected},
        .vanish = true}}});
  auto a = open_controller(host, "A1");
  auto b = open_controller(host, "B2");
  ASSERT_TRUE(a && b);
  const std::vector<uint8_t> frame = {0x55, 0xAA};
  std::vector<std::string> writes;
  for (int i = 0; i < 4; ++i) {
    auto w = (*a)->bulk_write(kControllerOut, frame, 500ms);
    writes.push_back(w ? "ok" : w.error().text());
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"ok", "Stall", "Stall", "ok"}));
  // Stalled writes are not recorded as written: four attempts leave two frames.
  EXPECT_EQ(host.written("A1", kControllerOut).size(), 2u);
  std::array<uint8_t, 8> buf{};
  for (int i = 0; i < 2; ++i) EXPECT_EQ((*a)->bulk_read(kControllerIn, buf, 10ms).error().text(), "Unknown (-99)");

  EXPECT_EQ((*b)->bulk_write(kControllerOut, frame, 500ms).error().kind, TransferError::disconnected);
  // B2 vanished with its failed write. A1 stays listed, since its faults affected transfers
  // without removing it.
  EXPECT_EQ(*list_controllers(host), std::vector<std::string>{"A1"});
}

TEST(OspreyControllerUsb, TransferFailureTexts) {
  // A code is shown for the unknown kind alone: cancelled with -7 still reads "Cancelled", while
  // unknown with -99 reads "Unknown (-99)".
  const std::pair<TransferFailure, const char*> cases[] = {
      {{TransferError::cancelled, -7}, "Cancelled"},    {{TransferError::stall}, "Stall"},
      {{TransferError::disconnected}, "Disconnected"},  {{TransferError::fault}, "Fault"},
      {{TransferError::invalid_argument}, "InvalidArgument"}, {{TransferError::unknown, -99}, "Unknown (-99)"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(f.text(), text);
  EXPECT_EQ((UsbError{"Resource busy", std::nullopt}).display(), "Resource busy");
}

// The machine may have no USB bus at all: either way an answer, no crash.
TEST(OspreyControllerUsb, ListingTheMachinesDevices) {
  auto c = list_controllers();
  if (!c) {
    EXPECT_FALSE(c.error().empty());
  }
  // The serial is one no controller should have, so attached hardware is left unopened. Either
  // kind of error will do, as the bus itself may be unavailable.
  auto opened = open_controller(system_usb_host(), "no such controller");
  ASSERT_FALSE(opened);
}

}  // namespace
}  // namespace quarvel::hw::osprey

namespace quarvel::hw::osprey {
namespace {

// The link retries opens whose text says busy, access denied or resource,
// and its receive loop carries on after a read that timed out (Cancelled).
TEST(OspreyLibusbHost, LibraryCodesReadAsTheLinkExpects) {
  // A timeout has to map to "Cancelled", or the receive loop would take a quiet line for a
  // failure. I/O errors and overflows share "Fault", and a code without its own kind keeps its
  // number, as LIBUSB_ERROR_NO_MEM does with -11.
  const std::pair<int, const char*> transfers[] = {
      {LIBUSB_ERROR_TIMEOUT, "Cancelled"},    {LIBUSB_ERROR_PIPE, "Stall"},
      {LIBUSB_ERROR_NO_DEVICE, "Disconnected"}, {LIBUSB_ERROR_IO, "Fault"},
      {LIBUSB_ERROR_OVERFLOW, "Fault"},       {LIBUSB_ERROR_INVALID_PARAM, "InvalidArgument"},
      {LIBUSB_ERROR_NO_MEM, "Unknown (-11)"},
  };
  for (const auto& [rc, text] : transfers) EXPECT_EQ(libusb_transfer_failure(rc).text(), text) << rc;

  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  EXPECT_NE(lower(libusb_usb_error(LIBUSB_ERROR_BUSY).display()).find("busy"), std::string::npos);
  EXPECT_NE(lower(libusb_usb_error(LIBUSB_ERROR_ACCESS).display()).find("access denied"), std::string::npos);
  // "Not found" must not contain "busy", since that word would make the link retry the open.
  EXPECT_EQ(lower(libusb_usb_error(LIBUSB_ERROR_NOT_FOUND).display()).find("busy"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::hw::osprey
