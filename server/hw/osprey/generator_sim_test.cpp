// The Osprey's pattern output against the simulated controller and data
// cores: a chunk made by the output-instruction encoder is uploaded to every
// group in load mode and started; the cores receive exactly its words.
#include "hw/osprey/generator.h"

#include <gtest/gtest.h>

#include <thread>

#include "hw/osprey/acquisition_config.h"
#include "hw/osprey/open.h"
#include "hw/osprey/protocol.h"
#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"
#include "sim/usb/osprey_controller.h"

namespace quarvel::hw::osprey {
namespace {

using script::oci::ChunkView;
using script::oci::GroupClock;
using script::oci::OciBuilder;
using script::oci::OciInstruction;
using sim::usb::OspreyControllerConfig;
using sim::usb::OspreyControllerSim;
using sim::usb::SimUsbHost;

// Three data cores, one for each group of the 54-channel model.
constexpr const char* kCores = R"({"d3xx": {"devices": [
  {"serial": "100510100001"}, {"serial": "100510100002"}, {"serial": "100510100003"}]}})";

// Reads two hex digits per byte; a single digit left at the end is ignored.
std::vector<uint8_t> unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The words a core received, checked value by value: the byte in bits 0-7,
// its position in bits 14-15, the instruction's index in bits 16-31.
std::vector<uint32_t> received_words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words;
  EXPECT_EQ(bytes.size() % 16, 0u);
  // Takes whole 16-byte instructions only; a partial tail has already failed the size check above.
  for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < 4; ++b) {
      const uint8_t* p = &bytes[at + 4 * b];
      const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      // The index field has 16 bits, so the expected value wraps with it in programs longer than
      // 65536 instructions.
      EXPECT_EQ(v >> 16, (at / 16) & 0xFFFF);
      EXPECT_EQ((v >> 14) & 3, b);
      EXPECT_EQ((v >> 8) & 0x3F, 0u);
      word |= (v & 0xFF) << (8 * b);
    }
    words.push_back(word);
  }
  return words;
}

// What a group must hold for an encoder step: its 18 levels and duration.
uint32_t expected_step(const OciInstruction& in, uint32_t first) {
  uint32_t levels = 0;
  for (uint32_t c = 0; c < 18; ++c) {
    const uint32_t ch = first + c;
    const bool on = ch < 64 ? (in.low_mask >> ch) & 1 : (in.high_mask >> (ch - 64)) & 1;
    if (on) levels |= 1u << c;
  }
  // Holds only for steps that start no loop, because the tag is fixed at 3; the shifts assume 9
  // duration bits.
  return 3u << 28 | levels << 10 | uint32_t{in.prescaled} << 9 | static_cast<uint32_t>(in.duration & 0x1FF);
}

TEST(OspreyPatternWords, InstructionWordsAndTheirFourValues) {
  // Levels 0b101 shifted by 10 give 0x1400; with duration 5 and tag 3 the word is 0x30001405, sent
  // from its lowest byte as 05, 14, 00, 30.
  const OciInstruction s = script::oci::step(0b101, 0, 5, false);
  EXPECT_EQ(encode_chunk(std::vector<OciInstruction>{s}, 0, 9),
            (std::vector<uint8_t>{0x05, 0, 0, 0, 0x14, 0x40, 0, 0, 0x00, 0x80, 0, 0, 0x30, 0xC0, 0, 0}));
  // Loop tags count depth per chunk: 3, then a loop start takes 0, its end
  // steps back down.
  uint8_t depth = 3;
  OciInstruction start = script::oci::step(0, 0, 1, true);
  start.slot = 0;
  EXPECT_EQ(instruction_word(start, 0, 9, depth) >> 28, 0u);
  OciInstruction inner = start;
  inner.slot = 1;
  EXPECT_EQ(instruction_word(inner, 0, 9, depth) >> 28, 1u);
  // The count keeps 28 bits, so 0x1234567F loses its top digit and becomes 0x0234567F. The end
  // writes its own slot into bits 28-29 and takes the depth from 1 to 0.
  OciInstruction end = script::oci::loop_end(0x1234567F);
  end.slot = 1;
  EXPECT_EQ(instruction_word(end, 0, 9, depth), 1u << 30 | 1u << 28 | 0x0234567F);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(instruction_word(script::oci::end_of_chunk(), 0, 9, depth) >> 30, 2u);
  EXPECT_EQ(instruction_word(script::oci::pause(), 0, 9, depth) >> 30, 3u);
}

TEST(OspreyPatternWords, NotesAreKeptOnceAndAtMostTwenty) {
  Notes notes;
  note_once(notes, "a");
  note_once(notes, "a");
  // The repeated text takes one place, so 19 of these 30 fit before the limit.
  for (int i = 0; i < 30; ++i) note_once(notes, std::to_string(i));
  EXPECT_EQ(notes.texts.size(), 20u);
  EXPECT_EQ(notes.texts[0], "a");
  CoreStatus c;
  c.ready = true;
  EXPECT_EQ(group_status_lines({c, {}}),
            (std::vector<std::string>{" grp0: ready=true paused=false trigged=false",
                                      " grp1: ready=false paused=false trigged=false"}));
}

TEST(OspreyAcquisitionBlob, SizesPerModel) {
  // The size grows by 120 bytes from one model to the next, on top of 35 bytes that do not vary.
  EXPECT_EQ(encode_config(default_config(OspreyModel::s)).size(), 155u);
  EXPECT_EQ(encode_config(default_config(OspreyModel::m)).size(), 275u);
  EXPECT_EQ(encode_config(default_config(OspreyModel::l)).size(), 395u);
  EXPECT_EQ(encode_output_config(default_config(OspreyModel::l)).size(), 3u * 72u);
}

// A simulated controller and its data cores with an opened device. Members are destroyed in
// reverse order, so the device goes before the controller, host, clock and library it was opened
// on; keep it declared after them.
struct Rig {
  explicit Rig(const char* serial) : controller(host, {.serial = serial}) {
    // The controller is plugged in and the cores loaded before open, which has to find both. The
    // configuration comes last because it depends on the opened device's model.
    controller.plug();
    sim.load(kCores);
    device = open(host, [] { return d3xx::libraries(); }, serial, {}, clock).value();
    config->config = default_config(device->model());
  }
  OspreyGenerator generator() {
    // The generator holds an atomic and cannot be moved, so it has to be returned as a temporary
    // built in place; a named local would not compile. It shares the rig's configuration and abort
    // flag.
    return OspreyGenerator(device->model(), device->link(), device->cores(), config, abort);
  }
  hw::testing::SimLibrary sim{hw::testing::sim_lib("libquarvel_ftd3xx_sim.so")};
  hw::testing::FakeClock clock;
  SimUsbHost host;
  OspreyControllerSim controller;
  std::unique_ptr<OspreyDevice> device;
  std::shared_ptr<SharedConfig> config = std::make_shared<SharedConfig>();
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
};

TEST(OspreyPattern, AChunkIsUploadedToEveryGroupAndStarted) {
  Rig rig("1005054000001");
  OspreyGenerator gen = rig.generator();
  const auto profile = gen.profile();
  // Three groups of 18 channels; the loops and tables below rely on this number.
  ASSERT_EQ(profile.channels, 54u);
  OciBuilder builder(profile);
  // A different pattern on every group: channel c toggles every c + 2 samples.
  for (uint64_t c = 0; c < 54; c += 7)
    for (int k = 0; k < 6; ++k) builder.add_samples(c, static_cast<uint8_t>(k & 1), static_cast<int64_t>(c + 2));
  const std::vector<uint8_t> idle(54, 0);
  ASSERT_TRUE(builder.encode_sample_chunk(idle));
  const auto& program = builder.program();
  ASSERT_GT(program.size(), 4u);

  std::vector<uint8_t> io(54, 0);
  // Channels 0 to 3 cover the three known types and one outside them, which ends with drive 0.
  io[1] = 1, io[2] = 2, io[3] = 3;
  std::vector<uint32_t> volts(54, 3300);
  // Overruled by channel 8, which shares the bank and is handled later, so 3300 is expected.
  volts[0] = 1800;
  std::vector<uint8_t> idle_levels(54, 0);
  // Channel 18 is the first of the middle group, so it shows up there as bit 0.
  idle_levels[18] = 1;
  // Both clocks land in the last group, as A and B. The disabled one's frequency of 5 must be
  // stored as 0.
  const std::vector<GroupClock> clocks{{true, 1000000}, {false, 5}};
  auto failed = gen.run_chunk(ChunkView{program, io, idle_levels, volts, clocks});
  ASSERT_FALSE(failed) << *failed;
  EXPECT_TRUE(gen.started());
  EXPECT_EQ(gen.start_signal()->wait(std::chrono::seconds(1), *rig.abort), GeneratorStartSignal::started);
  EXPECT_TRUE(rig.controller.generator_running());
  // The upload needs load mode, and playing needs it left again, so no group may still be in it
  // here.
  EXPECT_EQ(rig.controller.load_mode(), (std::vector<bool>{false, false, false}));

  for (uint32_t g = 0; g < 3; ++g) {
    const auto words = received_words(unhex(rig.sim.written(core_serial(g))));
    ASSERT_EQ(words.size(), program.size()) << g;
    for (size_t i = 0; i < program.size(); ++i) {
      // Loop starts carry a depth in their tag and the other kinds have another layout, so
      // expected_step covers neither.
      if (program[i].kind != script::oci::Kind::step || program[i].slot != script::oci::kNoSlot) continue;
      // Group 0 begins at channel 36, group 1 at 18 and group 2 at 0.
      EXPECT_EQ(words[i], expected_step(program[i], (2 - g) * 18)) << "group " << g << " word " << i;
    }
  }
  // Channel 0 sits in block A of the last group, channel 18 in the middle one's.
  const auto& cfg = rig.config->config;
  EXPECT_EQ(cfg.groups[2].bank_a.drives[0], 1);
  EXPECT_EQ(cfg.groups[2].bank_a.drives[1], 2);
  EXPECT_EQ(cfg.groups[2].bank_a.pulls[1], 2);
  EXPECT_EQ(cfg.groups[2].bank_a.pulls[2], 1);
  EXPECT_EQ(cfg.groups[2].bank_a.drives[3], 0);
  EXPECT_EQ(cfg.groups[2].bank_a.level_mv, 3300);  // the block's last channel decides
  EXPECT_EQ(cfg.groups[1].idle_levels, 1u);
  EXPECT_EQ(cfg.groups[2].output_clock_a_on, 1);
  EXPECT_EQ(cfg.groups[2].output_clock_a, 1000000u);
  EXPECT_EQ(cfg.groups[2].output_clock_b, 0u);
  EXPECT_EQ(cfg.groups[0].load_mode, 0);

  // Once played (every group ready), the wait for completion ends at once.
  EXPECT_TRUE(gen.wait_done(2000));
}

TEST(OspreyPattern, RefusalsBeforeAnythingIsSent) {
  Rig rig("1005018000001");
  OspreyGenerator gen = rig.generator();
  // An unchanged request count shows that the refusal came before the controller was contacted.
  const size_t before = rig.controller.requests().size();
  std::vector<OciInstruction> big(230001, script::oci::step(0, 0, 1, false));
  EXPECT_EQ(*gen.run_chunk(ChunkView{big, {}, {}, {}, {}}),
            "Chunk too big for the device memory (230001 commands, max 230000)");
  EXPECT_EQ(rig.controller.requests().size(), before);
  // One instruction fewer is exactly the limit, which is accepted.
  big.pop_back();
  EXPECT_FALSE(gen.run_chunk(ChunkView{big, {}, {}, {}, {}}));
  // An instruction takes 16 bytes, and the simulator returns them as hex with two digits per byte.
  EXPECT_EQ(rig.sim.written(core_serial(0)).size(), 230000u * 16u * 2u);
  // The program now has an allowed size, so the abort flag alone causes this refusal.
  rig.abort->store(true);
  EXPECT_EQ(*gen.run_chunk(ChunkView{big, {}, {}, {}, {}}), "pattern generation aborted");
}

TEST(OspreyPattern, ReadinessByBitmapAndStatus) {
  Rig rig("1005054000001");
  OspreyGenerator gen = rig.generator();
  // The notification comes while the wait runs: only bitmaps newer than its start count.
  const auto during = [&](uint8_t bitmap, uint32_t timeout_ms) {
    // The 50 ms delay lets the wait record its starting counts first; a bitmap sent earlier would
    // be taken as old and ignored.
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rig.controller.notify(code::output_ready, {bitmap});
    });
    const bool ready = gen.oci_transfer(true, timeout_ms);
    later.join();
    return ready;
  };
  EXPECT_FALSE(during(0b011, 300));  // two of three groups
  // The 5 seconds are only an upper limit, as the full bitmap ends the wait when it arrives.
  EXPECT_TRUE(during(0b111, 5000));
  // Without notifications the status polls decide: the cores are in load mode.
  EXPECT_TRUE(gen.oci_transfer(false, 2000));
  // The cores are still not ready, so this runs into its limit.
  EXPECT_FALSE(gen.wait_done(100));
  const auto notes = gen.link()->take_notes();
  // Only wait_done notes a time-out, so the earlier failed oci_transfer left nothing, and no wait
  // lasted the 2 seconds after which a progress note is made.
  EXPECT_EQ(notes, (std::vector<std::string>{"builder_wait_done timed out after 100 ms"}));
}

}  // namespace
}  // namespace quarvel::hw::osprey
