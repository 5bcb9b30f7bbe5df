/*
 * Turns a chunk of output instructions into per-group uploads and drives the device through
 * playing it. A chunk first updates the shared configuration; then the generator is stopped, load
 * mode entered, the data cores written, load mode left and the generator started. Readiness comes
 * from output bitmaps or, when no new one arrived, from polled status. The abort flag is looked at
 * between steps and inside the waits, while the configuration, the notes and the cores each have
 * their own mutex. Failures travel back as text, with an empty optional meaning success.
 */
#include "hw/osprey/generator.h"

#include <bitset>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hw/osprey/protocol.h"

namespace quarvel::hw::osprey {
namespace {

using script::oci::Kind;
using script::oci::OciInstruction;

constexpr uint32_t kUnlimited = 4294967295u;

// Gathers one group's channel levels from the two 64-bit masks into bits 0 and up. With first =
// 54, bit 10 is channel 64, which is bit 0 of the high mask; channels from 128 on read as low.
uint32_t levels_of(const OciInstruction& in, uint32_t first) {
  uint32_t out = 0;
  for (uint32_t c = 0; c < kCoreChannels; ++c) {
    const uint32_t ch = first + c;
    const uint64_t word = ch < 64 ? in.low_mask : in.high_mask;
    if (ch < 128 && (word >> (ch % 64)) & 1) out |= 1u << c;
  }
  return out;
}

std::string step_error(const char* step, const OspreyLinkError& e) {
  return fmt::format("pattern generator: {} failed ({})", step, e.text());
}

class GeneratorLink final : public script::PatternGeneratorLink {
 public:
  GeneratorLink(OspreyLinkRef link, std::shared_ptr<Notes> notes) : link_(std::move(link)), notes_(std::move(notes)) {}
  // One paused core is enough; without a status yet the answer is false.
  bool paused() const override {
    auto status = link_->latest_status();
    if (!status) return false;
    for (const auto& c : status->cores)
      if (c.paused) return true;
    return false;
  }
  std::optional<std::string> restart() override {
    if (auto r = link_->restart_generator(); !r) return r.error().text();
    return std::nullopt;
  }
  // Empties the list while taking it, so a text is handed over once and may be noted again
  // afterwards.
  std::vector<std::string> take_notes() override {
    std::lock_guard lock(notes_->mutex);
    return std::exchange(notes_->texts, {});
  }

 private:
  OspreyLinkRef link_;
  std::shared_ptr<Notes> notes_;
};

}  // namespace

// The first call decides the state and later ones are ignored, so a run that ends after starting
// still reads as started.
void GeneratorStartSignal::set(State s) {
  {
    std::lock_guard lock(mutex_);
    if (state_ != pending) return;  // it moves once
    state_ = s;
  }
  changed_.notify_all();
}

GeneratorStartSignal::State GeneratorStartSignal::wait(std::chrono::nanoseconds timeout,
                                                       const std::atomic<bool>& abort) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    // The state is tested before abort and deadline, so a signal already given wins over both.
    if (state_ != pending) return state_;
    if (abort.load() || std::chrono::steady_clock::now() >= deadline) return pending;
    // Raising the abort flag does not notify this condition variable, so the sleep is cut into 50
    // ms slices to notice it.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

// Drops the text when the list is full or already holds it; duplicates are compared only with
// notes not yet taken.
void note_once(Notes& notes, const std::string& text) {
  std::lock_guard lock(notes.mutex);
  if (notes.texts.size() >= kMaxNotes) return;
  if (std::find(notes.texts.begin(), notes.texts.end(), text) != notes.texts.end()) return;
  notes.texts.push_back(text);
}

std::vector<std::string> group_status_lines(const std::vector<CoreStatus>& cores) {
  std::vector<std::string> out;
  for (size_t g = 0; g < cores.size(); ++g)
    out.push_back(fmt::format(" grp{}: ready={} paused={} trigged={}", g, cores[g].ready, cores[g].paused,
                              cores[g].trigged));
  return out;
}

// Packs one instruction for one group. The caller carries depth from word to word in program
// order, because loop starts and ends move it. With 9 duration bits a step holds the duration in
// bits 0-8, the prescaler flag in bit 9, 18 levels in bits 10-27 and the tag in bits 28-29.
uint32_t instruction_word(const OciInstruction& in, uint32_t first, uint32_t duration_bits, uint8_t& depth) {
  const uint32_t kind = static_cast<uint32_t>(in.kind) & 3;
  switch (in.kind) {
    case Kind::step: {
      // Tag 3 marks a step that starts no loop. A slot below 3 starts one and takes the next
      // depth, so from the initial 3 the first loop gets 0 and a nested one 1.
      uint32_t tag = 3;
      if (in.slot < 3) {
        depth = static_cast<uint8_t>((depth + 1) % 4);
        tag = depth;
      }
      const uint32_t duration = static_cast<uint32_t>(in.duration & ((1u << duration_bits) - 1));
      return tag << 28 | levels_of(in, first) << (duration_bits + 1) | uint32_t{in.prescaled} << duration_bits |
             duration;
    }
    case Kind::loop_end:
      // Adding 3 modulo 4 steps one level back without going negative: 1 becomes 0, and 0 returns
      // to the idle value 3.
      depth = static_cast<uint8_t>((depth + 3) % 4);
      return 1u << 30 | uint32_t{static_cast<uint8_t>(in.slot & 3)} << 28 | static_cast<uint32_t>(in.count & 0x0FFFFFFF);
    case Kind::end_of_chunk:
    case Kind::pause: return kind << 30 | uint32_t{static_cast<uint8_t>(in.slot & 3)} << 28;
  }
  return 0;
}

std::vector<uint8_t> encode_chunk(std::span<const OciInstruction> program, uint32_t first, uint32_t duration_bits) {
  std::vector<uint8_t> out;
  out.reserve(program.size() * 16);
  // Depth starts afresh here, so loop tags do not carry over from an earlier chunk.
  uint8_t depth = 3;
  for (size_t i = 0; i < program.size(); ++i) {
    const uint32_t word = instruction_word(program[i], first, duration_bits, depth);
    const uint32_t index = static_cast<uint32_t>(i) << 16;
    for (uint32_t b = 0; b < 4; ++b) {
      // The byte, its position and the instruction index occupy separate bits, so the sums cannot
      // carry into each other. Word 0x30001405 at index 0 gives 0x0005, 0x4014, 0x8000 and 0xC030.
      // The index keeps 16 bits and wraps to 0 at instruction 65536.
      const uint32_t v = ((word >> (8 * b)) & 0xFF) + b * 0x4000 + index;
      for (uint32_t k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  }
  return out;
}

script::oci::GeneratorProfile osprey_profile(OspreyModel model) {
  script::oci::GeneratorProfile p;
  p.clock_hz = 125'000'000;
  p.channels = uint64_t{group_count(model)} * kCoreChannels;
  // Groups here are banks of nine channels, two per data core: 54 channels make 6.
  p.groups = p.channels / 9;
  p.loop_levels = 3;
  p.max_chunk = 57'500;
  p.min_loop_spacing = 3;
  p.repeat_bits = 28;
  p.duration_bits = 9;
  p.clock_divider_bits = 24;
  p.min_voltage_mv = 1800;
  p.max_voltage_mv = 3300;
  return p;
}

OspreyGenerator::OspreyGenerator(OspreyModel model, OspreyLinkRef link, std::vector<OspreyCoreRef> cores,
                                 std::shared_ptr<SharedConfig> config, std::shared_ptr<std::atomic<bool>> abort)
    : model_(model),
      link_(std::move(link)),
      cores_(std::move(cores)),
      config_(std::move(config)),
      abort_(std::move(abort)),
      profile_(osprey_profile(model)) {}

// Links made by separate calls share one list of notes, so taking them through one empties it for
// the others.
std::shared_ptr<script::PatternGeneratorLink> OspreyGenerator::link() const {
  return std::make_shared<GeneratorLink>(link_, notes_);
}

// Sends the whole output configuration, not just the flag, so this is also how the settings made
// by run_chunk reach the device.
std::optional<std::string> OspreyGenerator::set_load_mode(bool load) {
  std::vector<uint8_t> payload;
  {
    // Encoding under the lock gives a consistent snapshot; the request runs after it is released,
    // so a slow reply does not block other users of the configuration.
    std::lock_guard lock(config_->mutex);
    for (auto& g : config_->config.groups) g.load_mode = load ? 1 : 0;
    payload = encode_output_config(config_->config);
  }
  auto r = link_->request(code::generator_config, payload, milliseconds(200));
  if (!r) return step_error(load ? "entering load mode" : "leaving load mode", r.error());
  return std::nullopt;
}

// Returns once the generator has been started, not once the chunk has played; wait_done covers
// that. The abort and size checks come before the shared configuration is touched.
std::optional<std::string> OspreyGenerator::run_chunk(const script::oci::ChunkView& chunk) {
  if (abort_->load()) return std::string("pattern generation aborted");
  if (chunk.program.size() > kMaxChunkInstructions)
    return fmt::format("Chunk too big for the device memory ({} commands, max {})", chunk.program.size(),
                       kMaxChunkInstructions);
  const uint32_t m = static_cast<uint32_t>(model_);
  const uint32_t channels = group_count(model_) * kCoreChannels;
  {
    std::lock_guard lock(config_->mutex);
    auto& groups = config_->config.groups;
    for (uint32_t i = 0; i < channels; ++i) {
      // Channels count from the last group backwards. With m = 2, channel 0 belongs to group 2,
      // channel 18 to group 1 and channel 53 to group 0.
      const uint32_t g = m - i / kCoreChannels;
      if (g >= groups.size()) continue;
      OspreyGroupConfig& group = groups[g];
      const uint32_t pos = i % kCoreChannels;
      OspreyBank& bank = pos < 9 ? group.bank_a : group.bank_b;
      uint8_t drive = 0, pull = 0;
      // A channel beyond the supplied list gets drive and pull 0, the same as an unlisted type.
      if (i < chunk.io_types.size()) {
        switch (chunk.io_types[i]) {
          case 0: drive = 1, pull = 0; break;
          case 1: drive = 2, pull = 2; break;
          case 2: drive = 2, pull = 1; break;
          default: drive = 0, pull = 0; break;
        }
      }
      bank.drives[pos % 9] = drive;
      bank.pulls[pos % 9] = pull;
      // Nine channels share one level, so the last one with a voltage decides for the bank.
      if (i < chunk.voltages.size()) bank.level_mv = static_cast<uint16_t>(chunk.voltages[i] & 0xFFFF);
      const bool idle = i < chunk.idle_levels.size() && chunk.idle_levels[i] != 0;
      if (idle) group.idle_levels |= 1u << pos;
      else group.idle_levels &= ~(1u << pos);
    }
    for (size_t j = 0; j < chunk.clocks.size(); ++j) {
      // Two clocks belong to a group, again from the last one back; stopping here keeps the
      // unsigned index from wrapping below zero.
      if (j / 2 > m) break;
      OspreyGroupConfig& group = groups[m - j / 2];
      const auto& clock = chunk.clocks[j];
      const uint64_t frequency = clock.enabled ? clock.frequency : 0;
      if (j % 2 == 0) {
        group.output_clock_a_on = clock.enabled ? 1 : 0;
        group.output_clock_a = frequency;
      } else {
        group.output_clock_b_on = clock.enabled ? 1 : 0;
        group.output_clock_b = frequency;
      }
    }
  }
  if (auto r = link_->generator_control(false); !r) return step_error("stopping the generator", r.error());
  if (auto e = set_load_mode(true)) return e;
  // No time limit applies, so only the abort flag can make this wait fail.
  if (!oci_transfer(false, kUnlimited)) return std::string("pattern generator: device never entered load mode");
  for (uint32_t g = 0; g < cores_.size(); ++g) {
    // Groups get the same instructions but different levels, cut out from their own first channel.
    const auto buffer = encode_chunk(chunk.program, group_first_channel(model_, g), profile_.duration_bits);
    Result<void, d3xx::D3xxError> written = [&] {
      std::lock_guard lock(cores_[g]->mutex);
      return d3xx::write_pipe(cores_[g]->device, buffer, 1000);
    }();
    // A half-written memory must not be played, so the generator is told to stop. That result is
    // dropped because the upload error is the one to report.
    if (!written) {
      (void)link_->generator_control(false);
      return fmt::format(
          "pattern generator: upload to group {} failed ({}) \u2014 generation stopped (the device memory was left "
          "half-written)",
          g, written.error().message());
    }
  }
  if (auto e = set_load_mode(false)) return e;
  if (auto r = link_->generator_control(true); !r) return step_error("starting the generator", r.error());
  // The exchange lets only the first chunk that gets this far raise the start signal.
  if (!started_once_.exchange(true)) start_->set(GeneratorStartSignal::started);
  return std::nullopt;
}

bool OspreyGenerator::oci_transfer(bool ready, uint32_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  // Without a limit, a deadline that never comes.
  const auto deadline = timeout_ms == kUnlimited ? std::chrono::steady_clock::time_point::max()
                                                 : start + milliseconds(timeout_ms);
  // Counts taken at entry are the baseline: a bitmap or status received before the wait began says
  // nothing about this chunk and is not used.
  uint64_t seen_bitmap = link_->bitmap().count;
  uint64_t seen_status = link_->status_count();
  const uint32_t n = group_count(model_);
  bool reported = false;
  while (true) {
    const OutputBitmap bitmap = link_->bitmap();
    std::optional<bool> all_ready;
    if (bitmap.last && bitmap.count > seen_bitmap) {
      // Counts ready groups from bit 0 up to the first gap: 0b011 with three groups gives 2, so
      // not all are ready.
      uint32_t count = 0;
      while (count < n && (*bitmap.last >> count) & 1) ++count;
      all_ready = count >= n;
      seen_bitmap = bitmap.count;
    } else if (auto status = link_->status_since(seen_status)) {
      // A status without cores counts as not ready.
      bool every = !status->second.cores.empty();
      for (const auto& c : status->second.cores) every = every && c.ready;
      all_ready = every;
      seen_status = status->first;
    }
    // Waiting for false ends as soon as one group is not ready, since the value compared is
    // whether all are. It is tested before abort and deadline, so fresh news wins over both.
    if (all_ready && *all_ready == ready) return true;
    if (abort_->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (!reported && now - start >= std::chrono::seconds(2)) {
      auto latest = link_->latest_status();
      bool paused = false;
      if (latest)
        for (const auto& c : latest->cores) paused = paused || c.paused;
      // A paused generator explains the delay, so no note is made; the flag stays clear and a
      // later pass can still report.
      if (!paused) {
        reported = true;
        const auto secs = std::chrono::duration<double>(now - start).count();
        const std::string bits =
            bitmap.last ? "bitmap=0b" + [&] {
              // Leading zeros are cut: 00000011 prints as 11, and an empty bitmap as 0.
              std::string s = std::bitset<8>(*bitmap.last).to_string();
              const auto first = s.find('1');
              return first == std::string::npos ? std::string("0") : s.substr(first);
            }()
                        : std::string("(no bitmap received)");
        const auto lines = latest ? group_status_lines(latest->cores) : std::vector<std::string>{};
        note_once(*notes_, fmt::format("still waiting for oci_ready={} after {:.0f}s \u2014 {}{}", ready, secs, bits,
                                       fmt::join(lines, ",")));
      }
    }
    (void)link_->send(code::status, std::vector<uint8_t>{1});
    // The status just asked for is picked up on a later pass; a failed send is simply repeated.
    std::this_thread::sleep_for(milliseconds(20));
  }
}

bool OspreyGenerator::wait_done(uint32_t timeout_ms) {
  if (oci_transfer(true, timeout_ms)) return true;
  // An aborted wait leaves no note, since it did not time out.
  if (!abort_->load()) note_once(*notes_, fmt::format("builder_wait_done timed out after {} ms", timeout_ms));
  return false;
}

}  // namespace quarvel::hw::osprey
