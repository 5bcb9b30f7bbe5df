/*
 * Checks what callers get from the family drivers through the registry, with stub links in place
 * of hardware. A registry built with a link lets a test open a device, move it into a start and
 * then read back what the link recorded, which is why the test keeps its own shared_ptr to the
 * link. Registries without links show the answers given when no device can be opened.
 */
#include <gtest/gtest.h>

#include "hw/curlew/link.h"
#include "hw/egret/link.h"
#include "hw/osprey/link.h"
#include "hw/osprey/settings.h"
#include "hw/registry/driver_registry.h"
#include "hw/registry/registry_firmware.h"
#include "hw/testing/test_capture_host.h"

namespace quarvel::hw {
namespace {

using testing::NoHost;

// The families by serial prefix, as the device layer's table gives them.
class PrefixTable : public ModelTable {
 public:
  // The order counts: 1003250 also begins with 1003, so Plover must be tried before Curlew.
  // 1003250 gives plover, 1003200 falls through to curlew, and 42 matches nothing and gives no
  // family.
  std::optional<DeviceFamily> family_from_serial(std::string_view s) const override {
    if (s.starts_with("100425")) return DeviceFamily::egret;
    if (s.starts_with("100421")) return DeviceFamily::heron;
    if (s.starts_with("100501")) return DeviceFamily::osprey;
    if (s.starts_with("1005036") || s.starts_with("1005054")) return DeviceFamily::osprey;
    if (s.starts_with("1003250")) return DeviceFamily::plover;
    if (s.starts_with("1003")) return DeviceFamily::curlew;
    return std::nullopt;
  }
  std::string model_id(DeviceFamily, std::string_view) const override { return "m"; }
  std::string display_name(DeviceFamily, std::string_view) const override { return "M"; }
  ModelDescription model_capabilities(std::string_view, uint32_t) const override { return {}; }
};

TEST(Drivers, LimitsBySerial) {
  const DriverRegistry drivers(std::make_shared<PrefixTable>(), {});
  struct Case {
    const char* serial;
    uint32_t channels;
    uint64_t rate, samples;
  };
  // Serials of one family can differ in limits: 1003020 gives 25 MHz and 256000 samples, 1003100
  // gives 100 MHz and 2000000. 1003999 gets the 200 MHz of 1003200 but 1000000 samples. 42, of no
  // family, gets the same figures as the Egret serial 100425.
  for (auto [s, channels, rate, samples] :
       {Case{"1005018", 18, 1000000000, 1000000}, Case{"1005036x", 36, 1000000000, 1000000},
        Case{"1005054", 54, 1000000000, 1000000}, Case{"100421x", 9, 200000000, 1000000},
        Case{"1003020", 4, 25000000, 256000}, Case{"1003050", 4, 50000000, 1000000},
        Case{"1003100", 4, 100000000, 2000000}, Case{"1003200", 4, 200000000, 4000000},
        Case{"1003999", 4, 200000000, 1000000}, Case{"1003250", 4, 250000000, 1000000},
        Case{"100425", 9, 250000000, 1000000}, Case{"42", 9, 250000000, 1000000}}) {
    EXPECT_EQ(drivers.for_serial(s).limits(s), (ModelLimits{channels, rate, samples})) << s;
  }
  EXPECT_EQ(drivers.family_of("42"), std::nullopt);
  // Addresses are compared, so an unknown serial must reach the very Egret driver object, not
  // another with equal limits.
  EXPECT_EQ(&drivers.for_serial("42"), &drivers.for_family(DeviceFamily::egret));
  EXPECT_STREQ(osprey::model("1005054").name, "Osprey-L");
  EXPECT_TRUE(osprey::model("1005036").single_trigger_engine);
  EXPECT_FALSE(osprey::model("1005018").single_trigger_engine);
  EXPECT_TRUE(drivers.for_family(DeviceFamily::curlew).outputs_patterns());
  EXPECT_FALSE(drivers.for_family(DeviceFamily::osprey).outputs_patterns());
}

// The Osprey names its channels by bank; the others leave the numbering to
// the workspace.
TEST(Drivers, ChannelNamesAreTheFamilys) {
  const DriverRegistry& drivers = DriverRegistry::none();
  std::vector<std::string> names;
  // The expected names follow banks of nine: n / 9 picks the letter and n % 9 + 1 the number, so 8
  // is A9 and 9 starts the next bank at B1. value() throws if a name is missing, which fails the
  // test.
  for (uint32_t n : {0, 8, 9, 17}) names.push_back(drivers.for_family(DeviceFamily::osprey).channel_name(n).value());
  EXPECT_EQ(names, (std::vector<std::string>{"CH A1", "CH A9", "CH B1", "CH B9"}));
  EXPECT_FALSE(drivers.for_family(DeviceFamily::heron).channel_name(0));
  EXPECT_FALSE(drivers.demo().channel_name(0));
}

// Every call a family does not offer yet answers not_available.
TEST(Drivers, DeviceCallsAreNotAvailableUntilAFamilyFillsThem) {
  const firmware::FirmwarePackage package{"r", {}};
  for (auto family :
       {DeviceFamily::egret, DeviceFamily::heron, DeviceFamily::osprey, DeviceFamily::plover, DeviceFamily::curlew}) {
    const Driver& d = DriverRegistry::none().for_family(family);
    std::vector<DeviceCallFailure> failures;
    failures.push_back(d.scan(std::nullopt).error());
    failures.push_back(d.device_info("1").error());
    failures.push_back(d.firmware_status("1", package).error());
    failures.push_back(d.update_firmware("1", {package, true, {}, {}}).error());
    failures.push_back(d.set_device_serial("1", "2").error());
    failures.push_back(d.ftdi_reset("1", {true, {0}}).error());
    for (const auto& f : failures) {
      EXPECT_EQ(f.kind, DeviceCallError::not_available);
      EXPECT_EQ(f.message(), "not available for this device in this build");
    }
  }
}

// A family that offers firmware: its rows, a cancelled update and a failed one.
class FirmwareFamily final : public Driver {
 public:
  ModelLimits limits(std::string_view) const override { return {}; }
  Result<OpenDeviceRef, std::string> open(const CaptureStart&, CaptureHost&) const override { return err(std::string("x")); }
  StartOutcome start_capture(OpenDeviceRef, const CaptureStart&, CaptureHost&) const override {
    return err(Refusal{"x"});
  }
  DeviceCall<std::vector<firmware::FirmwareImageRow>> firmware_status(
      const std::string&, const firmware::FirmwarePackage& package) const override {
    // The release comes back as the row's first field, which lets the test see that its own
    // package reached the driver.
    return std::vector<firmware::FirmwareImageRow>{{package.release, true, firmware::ImageKind::mcu}};
  }
  DeviceCall<void> update_firmware(const std::string& serial, const FirmwareUpdate& u) const override {
    // Progress goes out before the cancel check, so a cancelled update still leaves one step
    // behind; the step list at the end of the test counts on that.
    u.progress("writing", 1, 2);
    if (u.cancelled()) return err(DeviceCallFailure{DeviceCallError::cancelled, {}});
    return err(DeviceCallFailure{DeviceCallError::failed, "flash of " + serial + " stayed busy"});
  }
};

TEST(Drivers, TheFirmwareDispatchGoesThroughTheFamilysDriver) {
  DriverRegistry drivers(nullptr, {});
  drivers.add(DeviceFamily::plover, std::make_unique<FirmwareFamily>());
  RegistryFirmwareDrivers dispatch(drivers);
  const firmware::FirmwarePackage package{"2026.1", {}};

  auto rows = dispatch.check(DeviceFamily::plover, "1003250001", package);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<firmware::FirmwareImageRow>{{"2026.1", true, firmware::ImageKind::mcu}}));
  // No driver was added for Heron here, yet the lookup still yields one that answers
  // not_available; the dispatch passes on its message and leaves cancelled false.
  auto none = dispatch.check(DeviceFamily::heron, "1004210001", package);
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().cancelled);
  EXPECT_EQ(none.error().message, "not available for this device in this build");

  std::vector<std::string> steps;
  auto progress = [&](const std::string& step, uint64_t done, uint64_t total) {
    steps.push_back(step + " " + std::to_string(done) + "/" + std::to_string(total));
  };
  auto cancelled = dispatch.update(DeviceFamily::plover, "1003250001", package, false, progress, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().cancelled);
  // The serial inside the failure text shows that the argument arrived and that the driver's own
  // words come through unchanged.
  auto failed = dispatch.update(DeviceFamily::plover, "1003250001", package, true, progress, [] { return false; });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().cancelled);
  EXPECT_EQ(failed.error().message, "flash of 1003250001 stayed busy");
  EXPECT_EQ(steps, (std::vector<std::string>{"writing 1/2", "writing 1/2"}));
}

TEST(Drivers, WithoutALinkEveryOpenFailsHonestly) {
  NoHost host;
  for (auto family :
       {DeviceFamily::egret, DeviceFamily::heron, DeviceFamily::osprey, DeviceFamily::plover, DeviceFamily::curlew}) {
    CaptureStart start;
    start.serial = "1";
    // The registry still returns a driver for each family, so the lack of a link shows up as an
    // error from open and not as a missing driver.
    auto r = DriverRegistry::none().for_family(family).open(start, host);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kNoDriverText);
  }
  const firmware::FirmwarePackage package{"r", {}};
  auto fw = DriverRegistry::none().for_family(DeviceFamily::heron).update_firmware("1", {package});
  ASSERT_FALSE(fw);
  EXPECT_EQ(fw.error().kind, DeviceCallError::not_available);
}

// A start builds the family's settings from the request and hands them to the link.
class EgretLink : public egret::Link {
 public:
  std::optional<egret::Settings> settings;
  Result<OpenDeviceRef, std::string> open(const std::string&) override {
    return OpenDeviceRef(std::make_unique<OpenDevice>());
  }
  // The device arrives by value and is dropped when the call ends, which closes it; the settings
  // are copied, as the reference may not outlive the call.
  CaptureSession start_capture(OpenDeviceRef, const egret::Settings& s, DataGenHandle) override {
    settings = s;
    return CaptureSession::create({}, std::make_shared<CaptureStatus>(), std::stop_source{});
  }
};

TEST(Drivers, EgretStartSnapsTheRateAndCountsTheDefault) {
  auto link = std::make_shared<EgretLink>();
  const DriverRegistry drivers(nullptr, {.egret = link});
  NoHost host;
  CaptureStart start;
  start.serial = "77";
  start.sample_rate = 30000000;
  start.request.logic_levels = {1.2f};
  const Driver& d = drivers.for_serial(start.serial);
  EXPECT_FALSE(d.prepare(start, host));
  auto dev = d.open(start, host);
  ASSERT_TRUE(dev);
  auto started = d.start_capture(std::move(*dev), start, host);
  ASSERT_TRUE(started);
  // 30 MHz was asked for and 25 MHz is the highest step not above it. No count was asked for, so
  // the default of 1000000 applies.
  EXPECT_EQ(started->rate, 25000000u);
  EXPECT_EQ(started->samples, 1000000u);
  ASSERT_TRUE(link->settings);
  // One level was given: 1.2 V becomes 1200 mV and the two missing entries become 3300. A request
  // with no trigger gives the pre-trigger fraction of 0.1 below.
  EXPECT_EQ(link->settings->thresholds_mv, (std::array<uint16_t, 3>{1200, 3300, 3300}));
  EXPECT_EQ(link->settings->state_edge, egret::StateEdge::timing);
  EXPECT_FLOAT_EQ(link->settings->pre_trigger, 0.1f);
}

CaptureSession bare_session() {
  return CaptureSession::create({}, std::make_shared<CaptureStatus>(), std::stop_source{});
}

// The link keeps just a weak pointer to alive, so that pointer expires when the device is
// destroyed.
struct OspreyDevice : osprey::Device {
  std::optional<osprey::ProbeStatus> status;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::optional<osprey::ProbeStatus> probe_status() const override { return status; }
};

class OspreyLink : public osprey::Link {
 public:
  std::optional<osprey::ProbeStatus> status;
  std::weak_ptr<int> last_device;
  int starts = 0;
  // The device gets a copy of the link's status as it is now, so a test sets status before it
  // opens. last_device must be taken before the move and, being weak, does not keep alive in
  // existence.
  Result<OpenDeviceRef, std::string> open(const std::string&, const RecoveryReporter&) override {
    auto d = std::make_unique<OspreyDevice>();
    d->status = status;
    last_device = d->alive;
    return OpenDeviceRef(std::move(d));
  }
  CaptureSession start_capture(OpenDeviceRef, const osprey::Settings&, DataGenHandle,
                               std::optional<PatternJob>) override {
    ++starts;
    return bare_session();
  }
};

// A refused check closes the device before the refusal is told; a single
// trigger engine is told and the capture goes on.
TEST(Drivers, OspreyChecksTheProbesOnTheOpenDevice) {
  auto link = std::make_shared<OspreyLink>();
  const DriverRegistry drivers(nullptr, {.osprey = link});
  const Driver& d = drivers.for_family(DeviceFamily::osprey);
  NoHost host;
  CaptureStart start;
  start.serial = "1005054001";
  start.has_trigger = true;
  start.trigger.a.kind = TriggerDef::Edge{0, true};
  start.trigger.b.kind = TriggerDef::Logic{{1}};

  // Trigger A waits for an edge on channel 0 and the first probe entry says no probe, so the start
  // is refused on the trigger.
  link->status = osprey::ProbeStatus{{osprey::kNoProbe}, {0}};
  auto refused = d.start_capture(std::move(*d.open(start, host)), start, host);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().subject, CaptureSubject::trigger);
  // The weak pointer has expired, so nothing holds the device after the refusal; starts still at 0
  // shows the link was not asked to capture.
  EXPECT_TRUE(link->last_device.expired());
  EXPECT_EQ(link->starts, 0);

  link->status.reset();  // no status yet: the checks are skipped
  auto started = d.start_capture(std::move(*d.open(start, host)), start, host);
  ASSERT_TRUE(started);
  EXPECT_EQ(link->starts, 1);
  // The whole list is compared: the ignored trigger B gives one line, and the refused start before
  // it logged none.
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{"Osprey-L has a single trigger engine: trigger B (logic change) ignored"}));
}

// Tells one fixed model, so a test can open a serial whose prefix points to a larger model and see
// which of the two bounds the start.
struct CurlewDevice : curlew::Device {
  curlew::Model model() const override { return curlew::Model::curlew_1; }
};

class CurlewLink : public curlew::Link {
 public:
  std::optional<curlew::Settings> settings;
  bool generator = false;
  Result<OpenDeviceRef, std::string> open(const std::string&) override {
    return OpenDeviceRef(std::make_unique<CurlewDevice>());
  }
  // Both starts write the flag, so it tells which of them ran last even when a link is used again.
  CaptureSession start_capture(OpenDeviceRef, const curlew::Settings& s, DataGenHandle, std::vector<uint8_t>) override {
    settings = s;
    generator = false;
    return bare_session();
  }
  CaptureSession start_generator(OpenDeviceRef, const curlew::Settings& s, std::vector<uint8_t>,
                                 std::vector<TrsStoreRef>) override {
    settings = s;
    generator = true;
    return bare_session();
  }
};

// The model the open device tells bounds the rate and the count.
TEST(Drivers, CurlewRatesAndDepthFollowTheOpenModel) {
  auto link = std::make_shared<CurlewLink>();
  const DriverRegistry drivers(nullptr, {.curlew = link});
  const Driver& d = drivers.for_family(DeviceFamily::curlew);
  NoHost host;
  CaptureStart start;
  // By its serial this would be a 200 MHz model with 4000000 samples, but the opened device tells
  // curlew_1.
  start.serial = "1003200001";
  start.samples = 5000000;
  start.request.operation = "mixed";
  auto nothing = d.start_capture(std::move(*d.open(start, host)), start, host);
  ASSERT_FALSE(nothing);  // mixed with no generation rows: nothing to generate
  EXPECT_EQ(nothing.error().subject, CaptureSubject::device);

  start.request.operation.reset();
  auto started = d.start_capture(std::move(*d.open(start, host)), start, host);
  ASSERT_TRUE(started);
  EXPECT_FALSE(link->generator);
  EXPECT_EQ(started->rate, 25000000u);  // a Curlew-1, whatever the serial said
  // The 5000000 samples asked for are cut to the 256000 this model allows. The rate above is the
  // model's maximum, as none was asked for.
  EXPECT_EQ(started->samples, 256000u);
  EXPECT_EQ(link->settings->operation, curlew::Operation::capture);
}

}  // namespace
}  // namespace quarvel::hw
