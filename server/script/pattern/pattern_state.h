// The state of one pattern-generator run, shared by its API functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/pattern_generator.h"
#include "model/script_context.h"
#include "script/gui/gui_description.h"
#include "script/oci/oci.h"

namespace quarvel::script {

enum class BuilderMode : uint8_t { none, sample, pattern };

struct PatternState {
  PatternState(const oci::GeneratorProfile& p, uint64_t rate, int64_t window)
      : builder(p), io_types(p.channels, oci::kFloat), idle_levels(p.channels, 0), voltages(p.channels, 3300),
        clocks(p.groups), used(p.channels, false), output_capable(p.channels, false), preview(p, rate, window),
        profile(p) {}

  oci::OciBuilder builder;
  ScriptContext context;
  GuiDescription gui;
  std::string file_name;  // the script's library file, for file-access requests
  std::vector<std::string> messages;
  std::vector<uint8_t> io_types;
  std::vector<uint8_t> idle_levels;
  std::vector<uint32_t> voltages;
  std::vector<oci::GroupClock> clocks;
  std::vector<bool> used;
  std::vector<bool> output_capable;
  std::vector<oci::LoopFrame> loops;
  oci::PreviewSink preview;
  std::optional<std::string> first_error;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  oci::GeneratorProfile profile;
  uint64_t straight = 0;
  bool pausable = false;
  BuilderMode mode = BuilderMode::none;
  // Set in a device run: chunks go to the device instead of the preview.
  PatternGenerator* device = nullptr;
  uint32_t chunks_generated = 0;

  void add_message(std::string line) {
    if (messages.size() < 200) messages.push_back(std::move(line));
  }
  void fail(const std::string& text) {
    if (!first_error) first_error = text;
    add_message("[error] " + text);
    stop->store(true);
  }
  // Instructions the open loops hold, which the chunk will also need.
  uint64_t pending() const {
    uint64_t n = 0;
    for (const auto& l : loops) n += l.body.size();
    return n;
  }
};

}  // namespace quarvel::script
