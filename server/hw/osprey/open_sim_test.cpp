// Opening an Osprey of each size against the simulated controller and the
// simulated D3XX library's data cores, its status for the hot-plug list and
// the information panel, and the recoveries of the open.
#include "hw/osprey/open.h"

#include <gtest/gtest.h>

#include "hw/osprey/config_link.h"
#include "hw/osprey/info_rows.h"
#include "hw/osprey/scan.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"
#include "sim/usb/osprey_controller.h"

namespace quarvel::hw::osprey {
namespace {

using hw::testing::sim_lib;
using hw::testing::SimLibrary;
using sim::usb::OspreyControllerConfig;
using sim::usb::OspreyControllerSim;
using sim::usb::SimProbe;
using sim::usb::SimUsbHost;

// All three cores are on offer in every test that loads this, so a smaller Osprey has to leave the
// surplus ones closed.
constexpr const char* kCores = R"({"d3xx": {"devices": [
  {"serial": "100510100001", "description": "Osprey core"},
  {"serial": "100510100002", "description": "Osprey core"},
  {"serial": "100510100003", "description": "Osprey core"}]}})";

D3xxLibraries system_libraries() {
  return [] { return d3xx::libraries(); };
}

// The controller is built on the host, so the host must be declared first: members are constructed
// in this order and destroyed in reverse.
struct Rig {
  explicit Rig(OspreyControllerConfig c) : controller(host, std::move(c)) { controller.plug(); }
  SimUsbHost host;
  OspreyControllerSim controller;
};

TEST(OspreyModels, BySerialPrefix) {
  EXPECT_EQ(model_from_serial("1005018000001"), OspreyModel::s);
  EXPECT_EQ(model_from_serial("1005036"), OspreyModel::m);
  EXPECT_EQ(model_from_serial("1005054000001"), OspreyModel::l);
  // Six characters are one short of a prefix, while the bare seven of 1005036 above are enough.
  EXPECT_EQ(model_from_serial("100503"), std::nullopt);
  EXPECT_EQ(model_from_serial("1005099000001"), std::nullopt);
  EXPECT_EQ(core_serial(0), "100510100001");
  EXPECT_EQ(core_serial(2), "100510100003");
  // For the largest size, group 0 starts at (2 - 0) * 18 = 36 and group 2 at 0.
  EXPECT_EQ(group_first_channel(OspreyModel::l, 0), 36u);
  EXPECT_EQ(group_first_channel(OspreyModel::l, 2), 0u);
}

// The sizes run one after another against the same simulated library, and their core serials
// overlap, so each round also depends on the one before having closed its cores.
TEST(OspreyOpen, EachSizeOpensItsLinkAndExactlyItsCores) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(kCores);
  testing::FakeClock clock;
  const std::pair<const char*, size_t> sizes[] = {{"1005018000001", 1}, {"1005036000002", 2}, {"1005054000003", 3}};
  for (auto [serial, groups] : sizes) {
    Rig rig({.serial = serial, .core_start_after = 2});
    auto device = open(rig.host, system_libraries(), serial, {}, clock);
    ASSERT_TRUE(device) << device.error().text();
    ASSERT_EQ((*device)->cores().size(), groups);
    for (size_t g = 0; g < groups; ++g) {
      EXPECT_EQ((*device)->cores()[g]->device.serial, core_serial(static_cast<uint32_t>(g)));
      EXPECT_TRUE(d3xx::is_open(core_serial(static_cast<uint32_t>(g))));
    }
    // The next serial up must stay closed. For the three-core size that is 100510100004, which the
    // library does not list at all.
    EXPECT_FALSE(d3xx::is_open(core_serial(static_cast<uint32_t>(groups))));
    EXPECT_TRUE((*device)->link()->latest_status());
    // Destroys the device inside the result, which must close its cores and release the
    // controller's interface.
    device->reset();
    for (uint32_t g = 0; g < 3; ++g) EXPECT_FALSE(d3xx::is_open(core_serial(g)));
    EXPECT_EQ(rig.host.open_interfaces(), 0);
  }
}

// The cases follow the order of the checks in open(), each getting one step further or failing in
// another way at the same step, so a text also shows which step refused.
TEST(OspreyOpen, RefusalsCarryTheirTexts) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(kCores);
  testing::FakeClock clock;
  SimUsbHost empty;
  EXPECT_EQ(open(empty, system_libraries(), "100501", {}, clock).error().text(),
            "unknown Osprey model for serial 100501");
  EXPECT_TRUE(empty.calls().empty());  // nothing was touched
  EXPECT_EQ(open(empty, system_libraries(), "1005099000001", {}, clock).error().text(),
            "unknown Osprey model for serial 1005099000001");
  // The prefix is known this time, so the open gets as far as looking for the controller on a host
  // with nothing plugged in.
  EXPECT_EQ(open(empty, system_libraries(), "1005018000001", {}, clock).error().text(),
            "Osprey controller 1005018000001 not found on USB");
  {
    Rig never({.serial = "1005018000001", .core_start_after = -1});
    EXPECT_EQ(open(never.host, system_libraries(), "1005018000001", {}, clock).error().text(),
              "device did not finish starting up");
  }
  {
    // A controller without cores has to end in the same text as one whose cores never start.
    Rig none({.serial = "1005018000001", .no_cores = true});
    EXPECT_EQ(open(none.host, system_libraries(), "1005018000001", {}, clock).error().text(),
              "device did not finish starting up");
  }
  {
    // The ping is the first request of the open, so its 500 ms limit is the one in the text, not
    // the 15 s of the wait for the cores.
    Rig silent({.serial = "1005018000001", .silent = true});
    EXPECT_EQ(open(silent.host, system_libraries(), "1005018000001", {}, clock).error().text(),
              "controller did not answer on endpoint 8 within 500ms");
  }
}

TEST(OspreyOpen, ACoreHeldElsewhereLeadsToBridgeResetsAndANewAttempt) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(kCores);
  testing::FakeClock clock;
  Rig rig({.serial = "1005036000002"});
  // Holds the second of the two cores: each failing attempt first opens core 100510100001 and must
  // give it back, or the next attempt would find it already open.
  auto held = d3xx::open(d3xx::libraries().front(), "100510100002");
  ASSERT_TRUE(held);
  std::optional<d3xx::D3xxDevice> holder(std::move(*held));
  std::vector<std::pair<uint32_t, uint32_t>> told;
  auto device = open(rig.host, system_libraries(), "1005036000002",
                     [&](uint32_t attempt, uint32_t attempts) {
                       told.emplace_back(attempt, attempts);
                       // Lets go during the second report, which comes before the second reset, so
                       // the third attempt finds both cores free.
                       if (attempt == 2) holder.reset();  // the other holder lets go
                     },
                     clock);
  ASSERT_TRUE(device) << device.error().text();
  EXPECT_EQ(told, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 3}}));
  const auto resets = rig.controller.requests(3);
  // Two recoveries send two requests each, 0 and then 1.
  ASSERT_EQ(resets.size(), 4u);
  EXPECT_EQ(resets[0].payload, (std::vector<uint8_t>{0}));
  EXPECT_EQ(resets[1].payload, (std::vector<uint8_t>{1}));
  // Frees both cores, so that the next part can take the first one itself.
  device->reset();

  // Held for good: three recoveries, then the D3XX error.
  auto again = d3xx::open(d3xx::libraries().front(), "100510100001");
  ASSERT_TRUE(again);
  told.clear();
  auto refused = open(rig.host, system_libraries(), "1005036000002",
                      [&](uint32_t a, uint32_t n) { told.emplace_back(a, n); }, clock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "device 100510100001 is already open");
  // The fourth attempt fails without a report, so three are told.
  EXPECT_EQ(told.size(), 3u);
  // The first core already fails, which ends each attempt before the second is tried.
  EXPECT_FALSE(d3xx::is_open("100510100002"));
}

TEST(OspreyProbe, ListingStatusAndInformationRows) {
  // Each probe is given as present, the controller's code and the temperature. Code 2 is listed as
  // Q711, 3 as Q712 and 9 as UNKNOWN. The first two slots belong to group 0 and the last two to
  // group 1, so channel order is third, fourth, first, second.
  Rig rig({.serial = "1005036000002",
           .temperature = 44,
           .clock_locked = false,
           .core_version = 0x13,
           .probes = {{true, 2, 41}, {false}, {true, 3, 39}, {true, 9, 30}}});
  auto listing = listing_status(rig.host, "1005036000002");
  ASSERT_TRUE(listing) << listing.error();
  // Channel order: the last group's slots first.
  EXPECT_EQ(listing->probes, (std::vector<std::optional<ProbeModel>>{ProbeModel::Q712, ProbeModel::UNKNOWN,
                                                                      ProbeModel::Q711, std::nullopt}));
  EXPECT_FALSE(listing->booting);
  // The listing must leave no interface open, since the probe below needs the same controller.
  EXPECT_EQ(rig.host.open_interfaces(), 0);

  auto status = probe(rig.host, "1005036000002");
  ASSERT_TRUE(status);
  const auto rows = info_rows(*status);
  // Four rows for the controller and the board, then one for each of the four probe slots, the
  // empty one included.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], (InfoRow{"Controller version", "2.4.517", std::nullopt, false}));
  // The configured core version 0x13 is shown digit by digit, as 1.3 with a closing 0.
  EXPECT_EQ(rows[1].value, "1.3.0");
  EXPECT_EQ(rows[2].value, "44 \u00B0C");
  EXPECT_EQ(rows[3], (InfoRow{"Motherboard clock", "NOT locked", false, false}));
  EXPECT_EQ(rows[4], (InfoRow{"Probe A", "Q712 (39 \u00B0C)", std::nullopt, false}));
  EXPECT_EQ(rows[5].value, "unknown model (30 \u00B0C)");
  EXPECT_EQ(rows[6].value, "Q711 (41 \u00B0C)");
  EXPECT_EQ(rows[7], (InfoRow{"Probe D", "N/A", std::nullopt, false}));

  // These cores never start, yet both reads succeed: neither waits for a start, they report the
  // state as it is.
  Rig booting({.serial = "1005018000001", .core_start_after = -1});
  auto b = listing_status(booting.host, "1005018000001");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->booting);
  EXPECT_EQ(info_rows(*probe(booting.host, "1005018000001"))[1].value, "core not started");
}

// A capture's open holds the controller while the hot-plug scan first meets
// the device: the scan cannot read it, and must not list it as starting up
// (that refuses the next capture).
TEST(OspreyProbe, AControllerThisProcessHoldsIsInUseNotBooting) {
  const std::string serial = "1005018000001";
  Rig rig({.serial = serial, .probes = {{true, 2, 41}, {true, 2, 40}}});
  // Keeps the controller's interface owned until the reset further down. A wait of zero is enough,
  // as nobody else holds it yet.
  auto held = OspreyLink::open(rig.host, serial, Clock::system(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error().text();
  auto listing = listing_status(rig.host, serial);
  // In use is a successful answer, so the scan can tell it from a controller that failed to
  // answer.
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_TRUE(listing->in_use);

  const StatusReader read = [&](const std::string& s) { return listing_status(rig.host, s); };
  std::vector<DeviceListing> first{{.serial = serial}};
  // No earlier listing is passed, as when the scan meets the device for the first time.
  fill_status(first, std::nullopt, read);
  EXPECT_FALSE(first[0].booting);
  EXPECT_TRUE(first[0].probes.empty());
  // A listing from before is kept while it is in use.
  std::vector<DeviceListing> before{{.serial = serial, .probes = {ProbeModel::Q711}, .booting = false}}, next{{.serial = serial}};
  // The new entry starts without probes, so Q711 can only have come from the earlier listing.
  fill_status(next, before, read);
  EXPECT_EQ(next[0].probes, before[0].probes);

  // Drops the link and with it the ownership, so the same reader now gets through to the
  // controller.
  held->reset();
  std::vector<DeviceListing> after{{.serial = serial}};
  fill_status(after, std::nullopt, read);
  EXPECT_FALSE(after[0].booting);
  // Both slots were configured with code 2, which is listed as Q711.
  EXPECT_EQ(after[0].probes, (std::vector<std::optional<ProbeModel>>{ProbeModel::Q711, ProbeModel::Q711}));
}

}  // namespace
}  // namespace quarvel::hw::osprey
