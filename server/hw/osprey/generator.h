// The Osprey's pattern output: each closed chunk of a pattern run is packed
// into the device's 32-bit instruction words and uploaded to every group's
// data core while the device is in load mode; then the generator starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hw/osprey/acquisition_config.h"
#include "hw/osprey/config_link.h"
#include "hw/osprey/device.h"
#include "script/oci/oci.h"
#include "script/pattern/pattern_device.h"

namespace quarvel::hw::osprey {

inline constexpr uint64_t kMaxChunkInstructions = 230'000;
inline constexpr size_t kMaxNotes = 20;

// Pending until the first chunk started (0) or the run ended without one (1).
class GeneratorStartSignal {
 public:
  enum State : uint8_t { started = 0, ended = 1, pending = 2 };
  void set(State s);
  // The state, or pending when `timeout` passed or `abort` was raised.
  State wait(std::chrono::nanoseconds timeout, const std::atomic<bool>& abort);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = pending;
};

struct Notes {
  std::mutex mutex;
  std::vector<std::string> texts;
};
void note_once(Notes& notes, const std::string& text);

// " grp{}: ready={} paused={} trigged={}", one per group.
std::vector<std::string> group_status_lines(const std::vector<CoreStatus>& cores);

// One chunk as one group's upload: four 32-bit values per instruction word.
std::vector<uint8_t> encode_chunk(std::span<const script::oci::OciInstruction> program, uint32_t first_channel,
                                  uint32_t duration_bits);
// The instruction word of one instruction for the group whose first channel is G.
uint32_t instruction_word(const script::oci::OciInstruction& in, uint32_t first_channel, uint32_t duration_bits,
                          uint8_t& depth);

script::oci::GeneratorProfile osprey_profile(OspreyModel model);

struct SharedConfig {
  std::mutex mutex;
  OspreyAcquisitionConfig config;
};

class OspreyGenerator final : public script::PatternGenerator {
 public:
  OspreyGenerator(OspreyModel model, OspreyLinkRef link, std::vector<OspreyCoreRef> cores,
                  std::shared_ptr<SharedConfig> config, std::shared_ptr<std::atomic<bool>> abort);

  std::shared_ptr<script::PatternGeneratorLink> link() const override;
  std::optional<std::string> run_chunk(const script::oci::ChunkView& chunk) override;
  bool started() const override { return started_once_.load(); }
  bool wait_done(uint32_t timeout_ms) override;

  // Waits until every group reports the wanted readiness; false on time-out
  // or abort. 4294967295 ms waits without limit.
  bool oci_transfer(bool ready, uint32_t timeout_ms);
  const std::shared_ptr<GeneratorStartSignal>& start_signal() const { return start_; }
  const script::oci::GeneratorProfile& profile() const { return profile_; }

 private:
  std::optional<std::string> set_load_mode(bool load);

  const OspreyModel model_;
  const OspreyLinkRef link_;
  const std::vector<OspreyCoreRef> cores_;
  const std::shared_ptr<SharedConfig> config_;
  const std::shared_ptr<std::atomic<bool>> abort_;
  const std::shared_ptr<GeneratorStartSignal> start_ = std::make_shared<GeneratorStartSignal>();
  const std::shared_ptr<Notes> notes_ = std::make_shared<Notes>();
  const script::oci::GeneratorProfile profile_;
  std::atomic<bool> started_once_{false};
};

}  // namespace quarvel::hw::osprey
