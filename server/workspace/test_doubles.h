// Test doubles for the subsystems the workspace calls but that are not part
// of this component: the device layer's model table and the script engine.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hw/model_table.h"
#include "script/builder_run.h"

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

// Installs a double for the lifetime of the guard.
template <class Slot, class T>
struct Installed {
  explicit Installed(std::shared_ptr<T> impl) : impl(impl) { Slot::install(impl); }
  ~Installed() { Slot::install(nullptr); }
  std::shared_ptr<T> impl;
};

}  // namespace quarvel::testing_doubles
