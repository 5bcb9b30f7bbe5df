/*
 * Runs the hot-plug scanner over listings held in plain fields, so each family's own scan_outcome
 * code decides a pass while the device answers come from the test. FakeSources wraps one lambda
 * per family in a ScanOnly driver, and drivers() hands them to HotplugScanner by family. A test
 * edits the fields between passes and checks what pass() returns. The scanner compares with the
 * list it published last, so the order of passes matters within a test. The remaining tests cover
 * the simulation variable, the device log line, logged listing failures and the broadcast of a
 * list.
 */
#include "app/hotplug_monitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include "core/log.h"
#include "hw/curlew/scan.h"
#include "hw/egret/scan.h"
#include "hw/heron/scan.h"
#include "hw/osprey/scan.h"
#include "hw/plover/scan.h"

namespace quarvel::app {
namespace {

using Pairs = std::vector<hw::SerialAndDescription>;
using hw::ListingError;
using Previous = std::optional<hw::ScannedDevices>;

// A family whose listing the test gives; nothing else of a driver is asked.
class ScanOnly final : public hw::Driver {
 public:
  using Scan = std::function<hw::ScanOutcome(const Previous&)>;
  explicit ScanOnly(Scan scan) : scan_(std::move(scan)) {}
  hw::ModelLimits limits(std::string_view) const override { return {}; }
  Result<hw::OpenDeviceRef, std::string> open(const hw::CaptureStart&, hw::CaptureHost&) const override {
    return err(std::string("not opened in this test"));
  }
  hw::StartOutcome start_capture(hw::OpenDeviceRef, const hw::CaptureStart&, hw::CaptureHost&) const override {
    return err(hw::Refusal{"not started in this test"});
  }
  hw::DeviceCall<hw::ScanOutcome> scan(const Previous& previous) const override { return scan_(previous); }

 private:
  Scan scan_;
};

// The families' own parts of a pass over listings the test sets.
struct FakeSources {
  // Only the number of entries reaches the Egret scan; the names are not passed on.
  std::vector<std::string> libraries;
  size_t open_handles = 0, claims = 0;
  // Needs an entry for each index the scan asks for, because at() throws on a missing one.
  std::vector<Result<Pairs, std::string>> d3xx;  // one per library
  // An empty Pairs is a listing that succeeded and found nothing, which is different from one
  // holding an error.
  Result<Pairs, ListingError> heron = Pairs{}, curlew = Pairs{};
  Result<std::vector<std::string>, std::string> osprey = std::vector<std::string>{}, plover = std::vector<std::string>{};
  std::vector<std::string> booting;  // serials the Osprey status reading finds booting
  int heron_calls = 0;
  hw::DeviceRegistry registry;

  // The driver lambdas capture this, so a FakeSources must stay where it was built and outlive the
  // scanner that uses it.
  ScanOnly egret_driver{[this](const Previous&) {
    // The fake listing is not filtered by prefix, so the constant is checked here instead.
    EXPECT_EQ(hw::egret::kSerialPrefix, "100425");
    return hw::egret::scan_outcome(open_handles, libraries.size(), [this](size_t i) { return d3xx.at(i); });
  }};
  ScanOnly heron_driver{[this](const Previous& previous) {
    return hw::heron::scan_outcome(
        claims,
        [this] {
          // Counts enumerations, which lets a test prove that a pass asked no hardware family.
          ++heron_calls;
          return heron;
        },
        previous);
  }};
  ScanOnly curlew_driver{
      [this](const Previous& previous) { return hw::curlew::scan_outcome(claims, [this] { return curlew; }, previous); }};
  ScanOnly osprey_driver{[this](const Previous& previous) {
    return hw::osprey::scan_outcome(osprey, previous, [this](const std::string& serial) {
      // The status reading succeeds for every serial and carries no probes; only the booting flag
      // varies.
      const bool starting = std::find(booting.begin(), booting.end(), serial) != booting.end();
      return Result<hw::osprey::ListingStatus, std::string>(hw::osprey::ListingStatus{{}, starting});
    });
  }};
  ScanOnly plover_driver{[this](const Previous&) {
    EXPECT_EQ(hw::plover::kSerialPrefix, "1003250");
    return hw::plover::scan_outcome(plover);
  }};

  hw::ScanDrivers drivers() {
    return [this](hw::DeviceFamily f) -> const hw::Driver& {
      switch (f) {
        case hw::DeviceFamily::egret: return egret_driver;
        case hw::DeviceFamily::heron: return heron_driver;
        case hw::DeviceFamily::curlew: return curlew_driver;
        case hw::DeviceFamily::osprey: return osprey_driver;
        case hw::DeviceFamily::plover: return plover_driver;
      }
      // Not reached for the five families above; it gives the lambda a return on every path.
      return egret_driver;
    };
  }
};

// Flattens each device to "serial|description|model", so one vector comparison checks order and
// content together. Probes and the booting flag are left out and need their own checks.
std::vector<std::string> serials(const std::vector<HwDeviceInfo>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.serial + "|" + d.description + "|" + d.model);
  return out;
}

// Only the first colon splits an entry, so "1005018AB:bench unit: left" keeps ": left" in its
// description. Empty pieces and duplicates stay: "X,X," gives three devices, the last with an
// empty serial.
TEST(Hotplug, SimulatedEntries) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  } cases[] = {
      {"1005018AB:bench unit: left,gizmo", {"1005018AB|bench unit: left|osprey-s", "gizmo|Egret|egret"}},
      {"", {"|Egret|egret"}},
      {"X,X,", {"X|Egret|egret", "X|Egret|egret", "|Egret|egret"}},
  };
  for (const auto& c : cases) {
    setenv("QUARVEL_HW_SIMULATE", c.value, 1);
    auto got = simulated_devices();
    ASSERT_TRUE(got) << c.value;
    EXPECT_EQ(serials(*got), c.want) << c.value;
  }
  // The byte 0xFF cannot occur in UTF-8, so the variable is set but is not text and counts as no
  // simulation.
  setenv("QUARVEL_HW_SIMULATE", "bad\xff", 1);
  EXPECT_FALSE(simulated_devices());
  // Also keeps the variable from leaking into later tests of the same process.
  unsetenv("QUARVEL_HW_SIMULATE");
  EXPECT_FALSE(simulated_devices());
}

TEST(Hotplug, SimulationPublishesOnceAndScansNothing) {
  FakeSources f;
  HotplugScanner s(f.drivers(), std::vector<HwDeviceInfo>{parse_simulated_device("1003200Z:bench")});
  auto first = s.pass();
  ASSERT_TRUE(first);
  EXPECT_EQ(serials(*first), (std::vector<std::string>{"1003200Z|bench|curlew-4"}));
  // The simulated list is the same on the second pass, so there is nothing new to publish.
  EXPECT_FALSE(s.pass());
  EXPECT_EQ(f.heron_calls, 0);
}

TEST(Hotplug, FamiliesInOrderWithUniqueSerialsAndTheirNames) {
  FakeSources f;
  f.libraries = {"a", "b"};
  // Both libraries report 1004250001; the first one's description, "FT601 A", is the one expected
  // below.
  f.d3xx = {Pairs{{"1004250001", "FT601 A"}}, Pairs{{"1004250001", "FT601 B"}, {"1004250002", "FT601 C"}}};
  f.heron = Pairs{{"1004210007", "Heron dev"}};
  // 1003050XYZ is renamed from "FT232H" to its model's name, while 1003999 matches no model, keeps
  // "other" and falls back to the egret model.
  f.curlew = Pairs{{"1003050XYZ", "FT232H"}, {"1003999", "other"}};
  f.osprey = std::vector<std::string>{"1005036Q", "1005"};
  // The second serial was already listed by Egret, so it appears once, in Egret's place.
  f.plover = std::vector<std::string>{"1003250P", "1004250002"};
  HotplugScanner s(f.drivers(), std::nullopt, nullptr, f.registry);
  auto list = s.pass();
  ASSERT_TRUE(list);
  EXPECT_EQ(serials(*list), (std::vector<std::string>{
                                "1004250001|FT601 A|egret", "1004250002|FT601 C|egret", "1004210007|Heron dev|heron",
                                "1003050XYZ|Curlew-2|curlew-2", "1003999|other|egret", "1005036Q|Osprey-M|osprey-m",
                                "1005|Osprey|egret", "1003250P|Plover|plover"}));
  EXPECT_FALSE(s.pass());  // unchanged
}

TEST(Hotplug, SkipsAndKeptEntries) {
  FakeSources f;
  f.heron = Pairs{{"1004210007", "Heron dev"}};
  f.plover = std::vector<std::string>{"1003250P"};
  HotplugScanner s(f.drivers(), std::nullopt, nullptr, f.registry);
  // Publishes the Heron and the Plover as the list that the later passes are compared with.
  ASSERT_TRUE(s.pass());

  // A data link is open: nothing is scanned.
  f.open_handles = 1;
  // Removing the Plover would change the list, so an empty result can only mean that the pass was
  // skipped.
  f.plover = std::vector<std::string>{};
  EXPECT_FALSE(s.pass());
  f.open_handles = 0;

  // A Heron is open: its entry stays, a new Curlew is not listed.
  f.claims = 1;
  f.curlew = Pairs{{"1003020C", "FT232H"}};
  // The skipped pass did not record the Plover's removal, so it shows up as the change now, while
  // the claimed Heron is carried over from the previous list.
  auto list = s.pass();
  ASSERT_TRUE(list);
  EXPECT_EQ(serials(*list), (std::vector<std::string>{"1004210007|Heron dev|heron"}));
  f.claims = 0;

  // Every D3XX listing fails: the pass is skipped even with a new Plover.
  f.libraries = {"a"};
  f.d3xx = {err(std::string("gone"))};
  f.plover = std::vector<std::string>{"1003250P"};
  EXPECT_FALSE(s.pass());
}

TEST(Hotplug, BootingChangeAndFailedListings) {
  FakeSources f;
  f.osprey = std::vector<std::string>{"1005018A"};
  f.booting = {"1005018A"};
  // A missing library for Heron must not keep the Osprey out of the list.
  f.heron = err(ListingError{true, "FTD2XX library unavailable: x"});
  HotplugScanner s(f.drivers(), std::nullopt, nullptr, f.registry);
  auto first = s.pass();
  ASSERT_TRUE(first);
  EXPECT_TRUE((*first)[0].booting);
  EXPECT_EQ(device_log_line((*first)[0]), "hw: 1005018A (Osprey-S) [osprey-s] booting");
  f.booting.clear();
  // The serial is the same and only the booting flag differs, which is enough to publish again.
  auto second = s.pass();
  ASSERT_TRUE(second);
  EXPECT_FALSE((*second)[0].booting);

  // A failed Osprey listing drops its devices instead of keeping them. The result is a published
  // empty list, not the none that stands for no change.
  f.osprey = err(std::string("usb gone"));
  auto third = s.pass();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->empty());
}

// Counts occurrences of a text, overlapping ones included, since each search resumes one character
// after the last hit.
size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// A missing D2XX library is told once for both D2XX families over every
// pass; any other failed listing in each pass it fails.
TEST(Hotplug, FailedListingsAreLogged) {
  FakeSources f;
  f.heron = err(ListingError{true, "FTD2XX library unavailable: x"});
  f.curlew = err(ListingError{true, "FTD2XX library unavailable: x"});
  f.osprey = err(std::string("usb gone"));
  f.plover = err(std::string("no ports"));
  HotplugScanner s(f.drivers(), std::nullopt, nullptr, f.registry);
  ::testing::internal::CaptureStderr();
  s.pass();
  s.pass();
  // Heron now fails for another reason, which is logged under its own name in both remaining
  // passes. Curlew still lacks the library, yet the joint line must stay at one over all four
  // passes.
  f.heron = err(ListingError{false, "device list failed"});
  s.pass();
  s.pass();
  // Must come before the capture is read, or lines not yet written out would be missing from the
  // counts.
  ASSERT_TRUE(flush_log());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(logged, "hotplug: Heron and Curlew enumeration unavailable (FTD2XX library unavailable: x)"), 1u)
      << logged;
  EXPECT_EQ(count(logged, "hotplug: Heron enumeration unavailable (device list failed)"), 2u) << logged;
  EXPECT_EQ(count(logged, "hotplug: Osprey enumeration unavailable (usb gone)"), 4u) << logged;
  EXPECT_EQ(count(logged, "hotplug: Plover enumeration unavailable (no ports)"), 4u) << logged;
}

// A probe's position gives its letter, so an empty slot is printed as "-" and does not shift the
// ones after it.
TEST(Hotplug, ProbeText) {
  HwDeviceInfo d{"1005036Q", "Osprey-M", "osprey-m", {ProbeModel::q711, std::nullopt, ProbeModel::unknown}, false};
  EXPECT_EQ(device_log_line(d), "hw: 1005036Q (Osprey-M) [osprey-m] probes: A:Q711 B- C:Unknown");
}

TEST(Hotplug, PublishStoresAndBroadcasts) {
  ServerStateInit init;
  init.autosave_dir = "/nonexistent/autosave";
  ServerState state(std::move(init));
  // Subscribes before publishing so that the message is waiting when try_recv looks for it.
  auto rx = state.events.subscribe();
  publish_devices(state, {parse_simulated_device("1003250P:bench")});
  EXPECT_EQ(state.devices.copy().size(), 1u);
  auto r = rx.try_recv();
  ASSERT_TRUE(r.is_message());
  EXPECT_NE(r.message()->find("\"type\":\"hw_devices\""), std::string::npos);
  EXPECT_NE(r.message()->find("1003250P"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::app
