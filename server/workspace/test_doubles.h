// Test doubles for the subsystems the workspace calls but that are not part
// of this component (the device layer's model table, the drivers, the script
// engine), and the environment that hands them to a workspace.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "hw/curlew/link.h"
#include "hw/registry/driver_registry.h"
#include "hw/egret/link.h"
#include "hw/heron/link.h"
#include "hw/osprey/link.h"
#include "hw/plover/link.h"
#include "hw/model_table/model_table.h"
#include "script/builder_run.h"
#include "workspace/environment.h"

namespace quarvel::testing_doubles {

// Families by serial prefix; every model offers the rates given to it.
class FakeModelTable : public hw::ModelTable {
 public:
  std::optional<hw::DeviceFamily> family_from_serial(std::string_view s) const override {
    auto p = [&](std::string_view pre, size_t min) { return s.size() >= min && s.substr(0, pre.size()) == pre; };
    if (p("100425", 6)) return hw::DeviceFamily::egret;
    if (p("100421", 6)) return hw::DeviceFamily::heron;
    if (p("1005018", 7) || p("1005036", 7) || p("1005054", 7)) return hw::DeviceFamily::osprey;
    if (p("1003250", 7)) return hw::DeviceFamily::plover;
    if (p("1003020", 7) || p("1003050", 7) || p("1003100", 7) || p("1003200", 7)) return hw::DeviceFamily::curlew;
    return std::nullopt;
  }
  std::string model_id(hw::DeviceFamily f, std::string_view s) const override {
    switch (f) {
      case hw::DeviceFamily::osprey:
        return s.substr(0, 7) == "1005054" ? "osprey-l" : s.substr(0, 7) == "1005036" ? "osprey-m" : "osprey-s";
      case hw::DeviceFamily::heron: return "heron";
      case hw::DeviceFamily::plover: return "plover";
      case hw::DeviceFamily::curlew: return "curlew-4";
      case hw::DeviceFamily::egret: return "egret";
    }
    return "egret";
  }
  std::string display_name(hw::DeviceFamily f, std::string_view s) const override {
    auto id = model_id(f, s);
    id[0] = static_cast<char>(id[0] - 'a' + 'A');
    return id;
  }
  hw::ModelDescription model_capabilities(std::string_view id, uint32_t channels) const override {
    asked.push_back({std::string(id), channels});
    hw::ModelDescription d;
    d.caps.sample_rates = rates;
    d.caps.trigger_engines = channels;
    d.caps.can_ext_trig_in = ext_trig_in;
    d.memory_mode = memory_mode;
    d.pre_trig_limit = 1000;
    return d;
  }

  std::vector<uint64_t> rates{50000000, 25000000, 10000000};
  bool ext_trig_in = true;
  hw::MemoryMode memory_mode = hw::MemoryMode::ring;
  mutable std::vector<std::pair<std::string, uint32_t>> asked;
};

class FakeBuilderEngine : public script::BuilderEngine {
 public:
  using Fn = std::function<Result<script::BuilderOutput, std::string>(const script::BuilderRun&)>;
  explicit FakeBuilderEngine(Fn fn) : fn_(std::move(fn)) {}
  Result<script::BuilderOutput, std::string> run_builder(const script::BuilderRun& run) override {
    runs.push_back(run.file_name);
    return fn_(run);
  }
  std::vector<std::string> runs;

 private:
  Fn fn_;
};

// An open device of any family: it tells a Curlew model and an Osprey status.
class FakeDevice : public hw::curlew::Device, public hw::osprey::Device {
 public:
  hw::curlew::Model curlew_model = hw::curlew::Model::curlew_4;
  std::optional<hw::osprey::ProbeStatus> status;
  std::shared_ptr<std::atomic<int>> open_count;
  FakeDevice(std::shared_ptr<std::atomic<int>> count) : open_count(std::move(count)) { ++*open_count; }
  ~FakeDevice() override { --*open_count; }
  hw::curlew::Model model() const override { return curlew_model; }
  std::optional<hw::osprey::ProbeStatus> probe_status() const override { return status; }
};

// The device links of every family. Opens after `failures` failed attempts;
// every start gives a running session whose status the test moves on by hand.
class FakeDrivers : public hw::heron::Link,
                    public hw::egret::Link,
                    public hw::plover::Link,
                    public hw::curlew::Link,
                    public hw::osprey::Link {
 public:
  int failures = 0;
  hw::curlew::Model curlew_model = hw::curlew::Model::curlew_4;
  std::optional<hw::osprey::ProbeStatus> probe_status;
  std::function<void()> during_open;  // runs inside every open attempt
  bool throw_on_start = false;
  bool throw_unknown = false;  // with throw_on_start: something not a std::exception

  std::mutex lock;
  int attempts = 0;
  std::vector<std::string> started;  // family names in start order
  std::optional<hw::heron::Settings> heron;
  std::optional<hw::egret::Settings> egret;
  std::optional<hw::plover::Settings> plover;
  std::optional<hw::curlew::Settings> curlew;
  std::vector<uint8_t> pattern;
  std::optional<hw::osprey::Settings> osprey;
  std::optional<hw::PatternJob> osprey_job;
  std::vector<CaptureSession> sessions;
  std::shared_ptr<std::atomic<int>> open_devices = std::make_shared<std::atomic<int>>(0);

  // The links as the drivers take them.
  static hw::DriverLinks links_of(const std::shared_ptr<FakeDrivers>& d) { return {d, d, d, d, d}; }

  Result<hw::OpenDeviceRef, std::string> open(const std::string& serial) override { return open(serial, {}); }
  Result<hw::OpenDeviceRef, std::string> open(const std::string&, const hw::RecoveryReporter& recovering) override {
    if (during_open) during_open();
    std::lock_guard g(lock);
    ++attempts;
    if (recovering) recovering(attempts, 3);
    if (attempts <= failures) return err("no answer " + std::to_string(attempts));
    auto dev = std::make_unique<FakeDevice>(open_devices);
    dev->curlew_model = curlew_model;
    dev->status = probe_status;
    return hw::OpenDeviceRef(std::move(dev));
  }
  CaptureSession make(const char* family, size_t channels) {
    if (throw_on_start && throw_unknown) throw 42;
    if (throw_on_start) throw std::runtime_error("driver broke");
    std::vector<TrsStoreRef> stores;
    for (size_t i = 0; i < channels; ++i) stores.push_back(TrsStore::create());
    auto s = CaptureSession::create(std::move(stores), std::make_shared<CaptureStatus>(),
                                    std::stop_source{});
    std::lock_guard g(lock);
    started.push_back(family);
    sessions.push_back(s);
    return s;
  }
  CaptureSession start_capture(hw::OpenDeviceRef, const hw::heron::Settings& s, hw::DataGenHandle) override {
    heron = s;
    return make("heron", 9);
  }
  CaptureSession start_capture(hw::OpenDeviceRef, const hw::egret::Settings& s, hw::DataGenHandle) override {
    egret = s;
    return make("egret", 9);
  }
  CaptureSession start_capture(hw::OpenDeviceRef, const hw::plover::Settings& s, hw::DataGenHandle) override {
    plover = s;
    return make("plover", 4);
  }
  CaptureSession start_capture(hw::OpenDeviceRef, const hw::curlew::Settings& s, hw::DataGenHandle,
                               std::vector<uint8_t> p) override {
    curlew = s;
    pattern = std::move(p);
    return make("curlew", 4);
  }
  CaptureSession start_generator(hw::OpenDeviceRef, const hw::curlew::Settings& s, std::vector<uint8_t> p,
                                 std::vector<TrsStoreRef>) override {
    curlew = s;
    pattern = std::move(p);
    return make("curlew generator", 4);
  }
  CaptureSession start_capture(hw::OpenDeviceRef, const hw::osprey::Settings& s, hw::DataGenHandle,
                               std::optional<hw::PatternJob> job) override {
    osprey = s;
    osprey_job = std::move(job);
    // The double outlives no capture: holding the workspace would tie it to
    // the environment it lives in, and neither would ever be freed.
    if (osprey_job) {
      osprey_job->workspace.reset();
      osprey_job->generate = nullptr;  // it holds the workspace too
    }
    return make("osprey", 18);
  }
};

// A fresh environment for one test, to be filled with the doubles it needs.
inline std::shared_ptr<WorkspaceEnvironment> test_environment() { return std::make_shared<WorkspaceEnvironment>(); }

// The table, and drivers over it speaking through `links` (none: no links).
inline std::shared_ptr<WorkspaceEnvironment> environment_with(std::shared_ptr<const hw::ModelTable> table,
                                                              hw::DriverLinks links = {}) {
  auto env = test_environment();
  env->model_table = table;
  env->drivers = std::make_shared<const hw::DriverRegistry>(std::move(table), std::move(links));
  return env;
}

}  // namespace quarvel::testing_doubles
