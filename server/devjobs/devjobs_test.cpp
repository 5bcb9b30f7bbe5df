// The device jobs against a driver double: how often they try, what they
// answer, how progress is thinned and which cancel reaches an update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "devjobs/attempts.h"
#include "devjobs/device_info.h"
#include "devjobs/firmware_check.h"
#include "devjobs/firmware_update.h"
#include "devjobs/job_book.h"
#include "devjobs/production.h"
#include "hw/model_table/model_table.h"
#include "hw/registry/driver_registry.h"
#include "hw/scan/device_registry.h"
#include "workspace/workspace_facts.h"

namespace quarvel::devjobs {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = ProgressThrottle::Clock;

// The tests rely on these serials resolving to the Egret, the Curlew-2 and the Osprey-M. Changing
// one can send its calls to another family's double, or to none.
constexpr const char* kEgret = "1004250001";
constexpr const char* kCurlew2 = "1003050AB";
constexpr const char* kOspreyM = "1005036M1";

// A family's driver whose device calls fail `failures` times first.
class FakeDriver : public hw::Driver {
 public:
  int failures = 0;
  bool bench = true;  // false: the family has no serial number step
  // Mutable because the driver's methods are const. It keeps counting across rounds, so a test
  // that wants a second round of failures sets it back to 0 first.
  mutable int calls = 0;
  std::vector<hw::firmware::FirmwareImageRow> images;
  std::vector<hw::InfoRow> info;
  // Runs between the update's steps: (step index, the update) -> false stops it.
  std::function<void(int)> during_step;
  // One serial per ftdi_reset call. Resets are not counted in `calls`, so this list is how a test
  // sees the number of attempts.
  mutable std::vector<std::string> resets;

  hw::ModelLimits limits(std::string_view) const override { return {}; }
  Result<hw::OpenDeviceRef, std::string> open(const hw::CaptureStart&, hw::CaptureHost&) const override {
    return err(std::string("no"));
  }
  hw::StartOutcome start_capture(hw::OpenDeviceRef, const hw::CaptureStart&, hw::CaptureHost&) const override {
    return err(hw::Refusal{});
  }
  // Counts first and then compares: with `failures` at 3, calls 1 to 3 fail and call 4 returns the
  // value. The number in the error text shows which attempt's error was kept.
  template <class T>
  hw::DeviceCall<T> fail_first(T value) const {
    ++calls;
    if (calls <= failures) return err(hw::DeviceCallFailure{hw::DeviceCallError::failed, "no answer " + std::to_string(calls)});
    return value;
  }
  hw::DeviceCall<std::vector<hw::InfoRow>> device_info(const std::string&) const override { return fail_first(info); }
  hw::DeviceCall<std::vector<hw::firmware::FirmwareImageRow>> firmware_status(
      const std::string&, const hw::firmware::FirmwarePackage&) const override {
    return fail_first(images);
  }
  // Each of the ten steps runs the hook, then looks at the cancel flag, then reports. A cancel
  // raised by the hook in step 4 therefore ends the update before that step reports, after the
  // reports for steps 0 to 3.
  hw::DeviceCall<void> update_firmware(const std::string&, const hw::FirmwareUpdate& u) const override {
    for (int step = 0; step < 10; ++step) {
      if (during_step) during_step(step);
      if (u.cancelled()) return err(hw::DeviceCallFailure{hw::DeviceCallError::cancelled, {}});
      u.progress("writing", step + 1, 10);
    }
    return {};
  }
  hw::DeviceCall<void> ftdi_reset(const std::string& serial, const hw::BridgeReset&) const override {
    resets.push_back(serial);
    return hw::not_available();
  }
  hw::DeviceCall<void> set_device_serial(const std::string&, const std::string&) const override {
    // Returns before counting, so a family without the step leaves `calls` unchanged.
    if (!bench) return hw::not_available();
    ++calls;
    if (calls <= failures) return err(hw::DeviceCallFailure{hw::DeviceCallError::failed, "did not come back"});
    return {};
  }
};

// Sets an environment variable for the object's lifetime, then puts the former value back, or
// unsets the variable if there was none. The name is kept as a pointer and must outlive the
// object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the text getenv points to.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A firmware folder with packages for the Egret and the Heron.
struct FirmwareFolder {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  fs::path root = fs::temp_directory_path() / ("devjobs-fw-" + std::to_string(::getpid()));
  // Must stay below `root`, whose value it reads while the members are built. On teardown the
  // folder is removed first and the variable restored after it.
  ScopedEnv env{"QUARVEL_FIRMWARE_DIR", root.string()};
  FirmwareFolder() {
    for (const char* family : {"egret", "heron"}) {
      fs::create_directories(root / family);
      std::ofstream(root / family / "image.bin") << "bits";
      std::ofstream(root / family / "manifest.json")
          << R"({"release":"R7","images":[{"kind":"fpga","file":"image.bin","label":"FPGA"}]})";
    }
  }
  ~FirmwareFolder() { fs::remove_all(root); }
};

// The members depend on their order: the table goes into the registry, the installs add to the
// registry, and make_env hands both on. The FakeDriver pointers do not own anything; the drivers
// were moved into the registry.
struct Rig {
  std::shared_ptr<const hw::ModelTable> table = std::make_shared<const hw::BuiltInModelTable>();
  std::shared_ptr<hw::DriverRegistry> drivers = std::make_shared<hw::DriverRegistry>(table, hw::DriverLinks{});
  FakeDriver* egret = install(hw::DeviceFamily::egret);
  FakeDriver* curlew = install(hw::DeviceFamily::curlew);
  FakeDriver* osprey = install(hw::DeviceFamily::osprey);
  std::shared_ptr<WorkspaceEnvironment> env = make_env();
  std::vector<milliseconds> pauses;
  // The callback captures `this`, so a copied or moved Rig would still record its pauses in the
  // first one. Recording instead of sleeping lets the tests count pauses without waiting.
  Pacing pacing{4, milliseconds(250), [this](milliseconds m) { pauses.push_back(m); }};

  FakeDriver* install(hw::DeviceFamily f) {
    auto d = std::make_unique<FakeDriver>();
    // Taken before the move, since `d` is empty afterwards and the tests still need to set up the
    // driver.
    FakeDriver* raw = d.get();
    drivers->add(f, std::move(d));
    return raw;
  }
  std::shared_ptr<WorkspaceEnvironment> make_env() {
    auto e = std::make_shared<WorkspaceEnvironment>();
    e->model_table = table;
    e->drivers = drivers;
    return e;
  }
  WorkspaceRef workspace(WorkspaceDevice d) { return Workspace::create(env, 1, std::move(d), 1000000, 1000); }
  WorkspaceRef hardware(const char* serial) { return workspace(HardwareDevice{serial, "Device"}); }
};

// Takes what is already queued without waiting and stops at the first result that is not a
// message, so it must be called after the work under test has ended.
std::vector<std::string> drain(Workspace::Events::Receiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.is_message(); r = rx.try_recv()) out.push_back(*r.message());
  return out;
}

// A plain text search that counts a text once at most. It relies on the JSON having no space after
// the colon.
size_t count_of(const std::vector<std::string>& texts, std::string_view type) {
  size_t n = 0;
  for (const auto& t : texts) n += t.find(fmt::format("\"type\":\"{}\"", type)) != std::string::npos;
  return n;
}

TEST(Attempts, RetryPausesBetweenAttemptsAndAFinalErrorStops) {
  std::vector<milliseconds> pauses;
  const Pacing p{4, milliseconds(250), [&](milliseconds m) { pauses.push_back(m); }};
  int n = 0;
  // Attempts 1 to 3 give retry and the fourth gives done, so three pauses of 250 ms are recorded.
  EXPECT_EQ(with_attempts(p, [&] { return ++n < 4 ? AttemptEnd::retry : AttemptEnd::done; }), AttemptEnd::done);
  EXPECT_EQ(pauses, std::vector<milliseconds>(3, milliseconds(250)));
  n = 0;
  pauses.clear();
  // The comma expression counts the attempt and still yields retry, so the attempts run out and
  // the last end is returned.
  EXPECT_EQ(with_attempts(p, [&] { return ++n, AttemptEnd::retry; }), AttemptEnd::retry);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(pauses.size(), 3u);  // none after the last attempt
  n = 0;
  EXPECT_EQ(with_attempts(p, [&] { return ++n, AttemptEnd::final; }), AttemptEnd::final);
  EXPECT_EQ(n, 1);
}

TEST(FirmwareCheck, RetriesAFailingReadAndNamesTheLastError) {
  FirmwareFolder fw;
  Rig s;
  s.egret->images = {{"FPGA", true, hw::firmware::ImageKind::fpga}};
  // Three failures just fit into four attempts: calls 1 to 3 fail, each followed by a pause, and
  // call 4 answers.
  s.egret->failures = 3;
  auto ok = firmware_status_with_retry(*s.env, kEgret, s.pacing);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->release, "R7");
  EXPECT_EQ(s.pauses.size(), 3u);

  // The first round left the count at 4. Without this reset the next call would be the fifth,
  // above the 4 failures set below, and would succeed at once.
  s.egret->calls = 0;
  s.egret->failures = 4;
  auto bad = firmware_status_with_retry(*s.env, kEgret, s.pacing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Cannot read 1004250001: no answer 4.");
  EXPECT_EQ(s.egret->calls, 4);
}

TEST(FirmwareCheck, FinalErrorsAreAnsweredAfterOneAttempt) {
  FirmwareFolder fw;
  Rig s;
  // The Heron does have a package in the folder, so this refusal comes from the family and not
  // from a missing manifest.
  auto heron = firmware_status_with_retry(*s.env, "1004210003", s.pacing);
  EXPECT_EQ(heron.error(), "the Heron is not updated from Quarvel");
  auto curlew = firmware_status_with_retry(*s.env, kCurlew2, s.pacing);  // no curlew package
  EXPECT_EQ(curlew.error(), "no firmware package in " + (fw.root / "curlew").string());
  auto unknown = firmware_status_with_retry(*s.env, "42", s.pacing);
  EXPECT_EQ(unknown.error(), "Serial number 42 belongs to no device family this server knows.");
  EXPECT_TRUE(s.pauses.empty());
  // The missing package is found before the driver is asked, so the Curlew's double sees no call.
  EXPECT_EQ(s.curlew->calls, 0);
}

TEST(FirmwareCheck, StateFollowsTheImages) {
  FirmwareFolder fw;
  Rig s;
  using K = hw::firmware::ImageKind;
  struct Case {
    std::vector<hw::firmware::FirmwareImageRow> images;
    FirmwareState want;
  };
  // An empty image list counts as up to date, and a single stale image among current ones is
  // enough to make an update available.
  const Case cases[] = {
      {{}, FirmwareState::up_to_date},
      {{{"FPGA", true, K::fpga}, {"MCU", true, K::mcu}}, FirmwareState::up_to_date},
      {{{"FPGA", true, K::fpga}, {"MCU", false, K::mcu}, {"Recovery", true, K::recovery}},
       FirmwareState::update_available},
  };
  auto ws = s.hardware(kEgret);
  for (const auto& c : cases) {
    s.egret->images = c.images;
    const auto m = firmware_status(*ws, 7, s.pacing);
    EXPECT_EQ(m.state, c.want);
    EXPECT_FALSE(m.error);
    EXPECT_EQ((std::tuple{m.id, m.serial, m.model, m.release}), (std::tuple{7u, kEgret, "egret", "R7"}));
    ASSERT_EQ(m.images.size(), c.images.size());
    if (!m.images.empty()) {
      // Looks at the last image only. The lists here end in an MCU or a recovery image, so a case
      // that ends in another kind needs a wider expectation.
      EXPECT_EQ(m.images.back().kind, c.images.back().kind == K::recovery ? "recovery" : "mcu");
    }
  }
}

TEST(FirmwareCheck, WorkspacesWithoutHardwareNeverReachADriver) {
  FirmwareFolder fw;
  Rig s;
  // The answer leaves serial and model empty even though the demo model is known.
  const auto demo = firmware_status(*s.workspace(DemoDevice{DemoModel::from_id("egret")}), 3, s.pacing);
  EXPECT_EQ(demo.error, std::string(kDemoFirmwareText));
  EXPECT_EQ((std::tuple{demo.serial, demo.model, demo.state}), (std::tuple{"", "", FirmwareState::unknown}));
  // The file remembers an Egret serial, yet the check refuses: a remembered serial is not an
  // attached device.
  const auto file = firmware_status(*s.workspace(FileOrigin{"egret", "Egret", kEgret, {}}), 3, s.pacing);
  EXPECT_EQ(file.error, std::string(kNoDeviceText));
  EXPECT_EQ(s.egret->calls, 0);
  EXPECT_EQ(firmware_check_failed(5).error, "the firmware check task panicked.");
}

TEST(FirmwareCheck, DueOncePerBinding) {
  Rig s;
  // This book is shared with the other tests of the process, unlike the Rig, which is built anew
  // for each test.
  JobBook& book = JobBook::process();
  auto hw_ws = s.hardware(kEgret);
  EXPECT_TRUE(book.take_firmware_check(*hw_ws));
  EXPECT_FALSE(book.take_firmware_check(*hw_ws));
  EXPECT_FALSE(book.take_firmware_check(*s.workspace(DemoDevice{DemoModel::from_id("egret")})));
  auto file_ws = s.workspace(FileOrigin{"egret", "Egret", kEgret, {}});
  EXPECT_FALSE(book.take_firmware_check(*file_ws));
  // Attaching hardware is a new binding, so the workspace that was refused a moment ago now has
  // one check due.
  attach_device(*file_ws, kEgret, "Egret");
  EXPECT_TRUE(book.take_firmware_check(*file_ws));
  EXPECT_FALSE(book.take_firmware_check(*file_ws));
  // A workspace made where a gone one lived is checked again.
  const Workspace* old = hw_ws.get();
  hw_ws.reset();
  auto fresh = s.hardware(kEgret);
  // The allocator need not hand out the same address again, so the expectation is made only when
  // it did.
  if (fresh.get() == old) {
    EXPECT_TRUE(book.take_firmware_check(*fresh));
  }
}

TEST(ProgressThrottle, AtMostEveryHundredMillisecondsButAlwaysTheLast) {
  const Clock::time_point t0{};
  ProgressThrottle t(t0);
  struct Step {
    int at_ms;
    uint64_t done, total;
    bool sent;
  };
  // The rows go through one throttle in this order, so they cannot be rearranged. Time counts from
  // the last step that was sent, not the last one offered: 201 passes because 101 ms have gone by
  // since 100, and the refused step at 150 changes nothing.
  const Step steps[] = {
      {0, 1, 10, true},     // the first always goes out
      {10, 2, 10, false},   {90, 3, 10, false}, {99, 4, 10, false},
      {100, 5, 10, true},   // exactly 100 ms later
      {150, 6, 10, false},  {201, 7, 10, true},
      {202, 10, 10, true},  // done == total, 1 ms after the previous
      {50, 8, 10, false},   // the clock went back: no time passed
  };
  for (const auto& st : steps) EXPECT_EQ(t.admit(st.done, st.total, t0 + milliseconds(st.at_ms)), st.sent) << st.at_ms;
}

struct UpdateRun {
  Rig s;
  FirmwareFolder fw;
  WorkspaceRef ws = s.hardware(kEgret);
  // Subscribed before run() starts the update, so that its messages are waiting for drain().
  Workspace::Events::Receiver rx = ws->subscribe();
  Clock::time_point now{};
  // The update reads its time from `now`, which stands still unless a test moves it. The captured
  // `this` ties the clock to this object.
  UpdateClock clock{[this] { return now; }};

  std::vector<std::string> run() {
    CancelFlag cancel = JobBook::process().claim_update(*ws);
    EXPECT_TRUE(cancel);
    update_firmware(*ws, false, cancel, {}, clock);
    // Gives the claim back; until then the workspace counts as updating and a further claim on it
    // is refused.
    JobBook::process().end_update(*ws);
    return drain(rx);
  }
};

TEST(FirmwareUpdate, ProgressIsThinnedAndTheEndIsBroadcast) {
  UpdateRun u;
  // The hook moves the clock before each report, so the reports fall at 30, 60 and so on up to 300
  // ms. Those at 30, 150 and 270 pass the throttle by time, and the one at 300 passes because it
  // is the last.
  u.s.egret->during_step = [&](int) { u.now += milliseconds(30); };
  const auto texts = u.run();
  // Steps every 30 ms over 300 ms: the first, then every fourth, and the last.
  EXPECT_EQ(count_of(texts, "firmware_progress"), 4u);
  EXPECT_NE(texts.back().find(R"({"type":"firmware_done","error":null})"), std::string::npos) << texts.back();
  const auto lines = u.ws->event_log().lines();
  // The start line may stand anywhere in the log, while the line about the end must be the last
  // one.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("firmware update starting on 1004250001") != std::string::npos; }), lines.end());
  EXPECT_NE(lines.back().find("firmware update done"), std::string::npos);
  EXPECT_TRUE(hw::DeviceRegistry::process().serials().empty());  // the entry went with the update
}

TEST(FirmwareUpdate, CancelIoEndsItAsCancelledUnlessAFileJobRuns) {
  UpdateRun u;
  // Two cancels are sent: the one in step 2 arrives while an export runs and must leave the update
  // alone, the one in step 4 finds no file job and must stop it. The fatal assertion inside leaves
  // only this hook, which has to return void for it.
  u.s.egret->during_step = [&](int step) {
    if (step == 2) {
      // An export runs: the cancel is the export's.
      ASSERT_TRUE(u.ws->begin_job("export"));
      cancel_io(*u.ws);
      u.ws->jobs().end();
      u.ws->jobs().clear_export_cancel();  // a new export starting does not touch the update's flag
    }
    if (step == 4) cancel_io(*u.ws);
  };
  const auto texts = u.run();
  // The first report goes out, those of steps 1 to 3 are held back as no time has passed, and step
  // 4 is cancelled before it reports.
  EXPECT_EQ(count_of(texts, "firmware_progress"), 1u);  // the clock stood still
  EXPECT_NE(texts.back().find(R"({"type":"firmware_done","error":"cancelled"})"), std::string::npos) << texts.back();
  EXPECT_NE(u.ws->event_log().lines().back().find("firmware update failed: cancelled"), std::string::npos);
}

TEST(FirmwareUpdate, ASecondClaimIsRefusedUntilTheFirstEnds) {
  Rig s;
  auto ws = s.hardware(kEgret);
  cancel_io(*ws);  // nothing runs: not remembered for the update to come
  CancelFlag first = JobBook::process().claim_update(*ws);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->load());
  EXPECT_TRUE(ws->capture().device_updating());  // a capture start refuses now
  // An empty flag is the refusal. The first claim is still held at this point.
  EXPECT_FALSE(JobBook::process().claim_update(*ws));
  JobBook::process().end_update(*ws);
  EXPECT_FALSE(ws->capture().device_updating());
  EXPECT_TRUE(JobBook::process().claim_update(*ws));
  // Ends the claim taken inside the expectation above, so that none is left in the shared book.
  JobBook::process().end_update(*ws);
}

TEST(FirmwareUpdate, RefusalsReachEveryClient) {
  Rig s;
  struct Case {
    WorkspaceDevice device;
    std::string error;
  };
  const Case cases[] = {
      {DemoDevice{DemoModel::from_id("plover")}, "This workspace has no device attached."},
      {FileOrigin{"egret", "Egret", kEgret, {}}, "This workspace has no device attached."},
      {HardwareDevice{"42", "Egret"}, "Serial number 42 belongs to no device family this server knows."},
  };
  for (const auto& c : cases) {
    auto ws = s.workspace(c.device);
    auto rx = ws->subscribe();
    // No claim is made for these cases, hence the null cancel flag; the refusal must still reach a
    // subscribed client as firmware_done.
    update_firmware(*ws, false, nullptr);
    const auto texts = drain(rx);
    EXPECT_EQ(texts.back(), R"({"type":"firmware_done","error":")" + c.error + "\"}");
    // The line is cut at the first "firmware", so whatever the log writes ahead of the text does
    // not matter.
    EXPECT_EQ(ws->event_log().lines().back().substr(ws->event_log().lines().back().find("firmware")), "firmware update failed: " + c.error);
  }
}

TEST(DeviceInfo, DemoRowsPerModel) {
  struct Case {
    const char* id;
    std::vector<std::string> labels;
  };
  // One case for each branch of demo_rows: the Egret ids, the models with lettered labels, and the
  // rest, which get the software version alone.
  const Case cases[] = {
      {"egret-x", {"Device model", "Serial number", "Software version", "Hardware version", "Sampling clock",
                   "Memory bank 1", "Memory bank 2", "Memory bank 3", "Memory bank 4"}},
      {"ospreyl", {"Device model", "Serial number", "Controller version", "Core version", "Device temperature",
                   "Motherboard clock", "Probe A", "Probe B", "Probe C", "Probe D", "Probe E", "Probe F"}},
      {"curlew-1", {"Device model", "Serial number", "Software version"}},
  };
  for (const auto& c : cases) {
    const auto rows = demo_rows(*DemoModel::from_id(c.id));
    std::vector<std::string> labels;
    for (const auto& r : rows) labels.push_back(r.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_FALSE(rows[0].dim);
    // Starts at 1 because the first row holds the model's name and is not dimmed; the others must
    // be dimmed dashes.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ((std::tuple{rows[i].value, rows[i].dim}), (std::tuple{"\xE2\x80\x94", true}));
  }
  EXPECT_EQ(demo_rows(*DemoModel::from_id("egret-x"))[0].value, "Egret-X (demo)");
}

TEST(DeviceInfo, HardwareRowsComeFromTheDriverAfterModelAndSerial) {
  Rig s;
  // Two driver rows follow the two fixed ones, which makes four. The clock row ends up at index 3,
  // where its health mark must have survived the conversion.
  s.osprey->info = {{"Controller version", "1.2.3", {}, false}, {"Motherboard clock", "locked", true, false}};
  s.osprey->failures = 3;
  const auto m = device_info(*s.hardware(kOspreyM), 4, s.pacing);
  EXPECT_FALSE(m.error);
  EXPECT_EQ((std::tuple{m.serial, m.model}), (std::tuple{kOspreyM, "osprey-m"}));
  ASSERT_EQ(m.rows.size(), 4u);
  EXPECT_EQ((std::tuple{m.rows[0].label, m.rows[0].value}), (std::tuple{"Device model", "Osprey-M"}));
  EXPECT_EQ((std::tuple{m.rows[1].label, m.rows[1].value}), (std::tuple{"Serial number", kOspreyM}));
  EXPECT_EQ(m.rows[3].healthy, true);
  EXPECT_EQ(s.pauses.size(), 3u);

  // Starts the count again so that all four attempts fail and the text names the fourth.
  s.osprey->calls = 0;
  s.osprey->failures = 4;
  const auto bad = device_info(*s.hardware(kOspreyM), 5, s.pacing);
  EXPECT_TRUE(bad.rows.empty());
  EXPECT_EQ(bad.error, "Cannot read 1005036M1: no answer 4. The device may be held by another workspace or another program.");
}

TEST(DeviceInfo, AFileWorkspaceTellsWhatTheFileRemembers) {
  Rig s;
  // With a serial in the file the model comes from the serial, not from the device key
  // "hw:1005036M1".
  const auto saved = device_info(*s.workspace(FileOrigin{"hw:1005036M1", "Osprey-M (sn 1005036M1)", kOspreyM, {}}), 2, s.pacing);
  EXPECT_EQ((std::tuple{saved.serial, saved.model}), (std::tuple{kOspreyM, "osprey-m"}));
  EXPECT_EQ(saved.error, std::string(kFileDeviceText));
  ASSERT_EQ(saved.rows.size(), 1u);
  EXPECT_EQ((std::tuple{saved.rows[0].label, saved.rows[0].value}), (std::tuple{"Device model", "Osprey-M (sn 1005036M1)"}));
  // With no serial the device key itself becomes the model.
  const auto demo_file = device_info(*s.workspace(FileOrigin{"plover", "Plover (demo)", std::nullopt, {}}), 2, s.pacing);
  EXPECT_EQ((std::tuple{demo_file.serial, demo_file.model}), (std::tuple{"", "plover"}));
  EXPECT_EQ(s.osprey->calls, 0);
}

TEST(Production, FamiliesWithoutTheStepAnswerAfterEveryAttempt) {
  Rig s;
  const auto reset = ftdi_reset(*s.env, 3, kCurlew2, {}, false, s.pacing);
  EXPECT_EQ(reset.error, "Curlew-2 has no FT601 bridge to reset per group");
  // The double notes the serial before it refuses, so four entries mean that a step the family
  // lacks was still tried on each of the four attempts.
  EXPECT_EQ(s.curlew->resets.size(), 4u);
  EXPECT_EQ(s.pauses.size(), 3u);
  s.curlew->bench = false;
  const auto serial = set_device_serial(*s.env, 4, kCurlew2, "1003050ZZ", s.pacing);
  // A failure reports the serial the device had, not the one asked for.
  EXPECT_EQ((std::tuple{serial.serial, *serial.error}), (std::tuple{kCurlew2, "Curlew-2 is not given its serial number this way"}));
}

TEST(Production, ASerialOfNoFamilyIsAnsweredAtOnce) {
  Rig s;
  const auto reset = ftdi_reset(*s.env, 3, "42", {1}, true, s.pacing);
  EXPECT_EQ(reset.error, "Serial number 42 belongs to no device family this server knows.");
  const auto serial = set_device_serial(*s.env, 3, "42", "43", s.pacing);
  EXPECT_EQ(serial.serial, "42");
  // No pause was recorded by either call, which shows that the unknown serial was answered without
  // a retry.
  EXPECT_TRUE(s.pauses.empty());
  EXPECT_TRUE(s.egret->resets.empty());
}

TEST(Production, ANewSerialIsReportedOnSuccessTheOldOneOnFailure) {
  Rig s;
  // Calls 1 and 2 fail and call 3 succeeds, so the answer carries the new serial and no error.
  s.osprey->failures = 2;
  const auto ok = set_device_serial(*s.env, 8, kOspreyM, "1005036M2", s.pacing);
  EXPECT_EQ((std::tuple{ok.id, ok.serial, ok.error.has_value()}), (std::tuple{8u, "1005036M2", false}));
  s.osprey->calls = 0;
  s.osprey->failures = 4;
  const auto bad = set_device_serial(*s.env, 9, kOspreyM, "1005036M2", s.pacing);
  EXPECT_EQ((std::tuple{bad.serial, *bad.error}), (std::tuple{kOspreyM, "did not come back"}));
  // Neither the success nor the failure may leave an entry in the device registry, which the whole
  // process shares.
  EXPECT_TRUE(hw::DeviceRegistry::process().serials().empty());
}

TEST(Production, LogLines) {
  EXPECT_EQ(ftdi_reset_log_line("S1", {1, 2}, true), "production: ftdi reset S1 groups [1, 2] held true");
  // An empty group list still prints its brackets.
  EXPECT_EQ(ftdi_reset_log_line("S1", {}, false), "production: ftdi reset S1 groups [] held false");
  EXPECT_EQ(serial_log_line("S1", "S2"), "production: serial S1 -> S2");
}

}  // namespace
}  // namespace quarvel::devjobs
