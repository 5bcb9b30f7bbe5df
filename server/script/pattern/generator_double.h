// A device pattern generator for tests: it records the chunks it is given
// and the waits asked of it, fails the upload numbered `fail_at`, and its
// link reports a pause and resumes as the test sets it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/pattern/pattern_device.h"

namespace quarvel::script {

struct LinkDouble : PatternGeneratorLink {
  mutable std::mutex lock;
  bool is_paused = false;
  std::optional<std::string> restart_error;
  int restarts = 0;
  std::vector<std::string> notes;

  bool paused() const override {
    std::lock_guard g(lock);
    return is_paused;
  }
  std::optional<std::string> restart() override {
    std::lock_guard g(lock);
    ++restarts;
    if (!restart_error) is_paused = false;
    return restart_error;
  }
  std::vector<std::string> take_notes() override {
    std::lock_guard g(lock);
    return std::exchange(notes, {});
  }
  void note_once(const std::string& text) {
    std::lock_guard g(lock);
    if (notes.size() < 20 && std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
  }
};

struct GeneratorDouble : PatternGenerator {
  std::shared_ptr<std::vector<std::vector<oci::OciInstruction>>> chunks =
      std::make_shared<std::vector<std::vector<oci::OciInstruction>>>();
  std::shared_ptr<std::vector<uint32_t>> waits = std::make_shared<std::vector<uint32_t>>();
  std::shared_ptr<LinkDouble> device_link = std::make_shared<LinkDouble>();
  // Readable from another thread while the run goes on.
  std::shared_ptr<std::atomic<uint32_t>> uploaded = std::make_shared<std::atomic<uint32_t>>(0);
  int fail_at = -1;
  bool ready = true;

  std::shared_ptr<PatternGeneratorLink> link() const override { return device_link; }
  std::optional<std::string> run_chunk(const oci::ChunkView& chunk) override {
    if (static_cast<int>(chunks->size()) == fail_at)
      return std::string("pattern generator: starting the generator failed (stall)");
    chunks->emplace_back(chunk.program.begin(), chunk.program.end());
    uploaded->fetch_add(1);
    return std::nullopt;
  }
  bool started() const override { return !chunks->empty(); }
  bool wait_done(uint32_t ms) override {
    waits->push_back(ms);
    if (!ready) device_link->note_once("builder_wait_done timed out after " + std::to_string(ms) + " ms");
    return ready;
  }
};

}  // namespace quarvel::script
