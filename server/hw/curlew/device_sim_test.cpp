// Opening a Curlew against the simulated D2XX library: the image it answers
// from, the EEPROM mark, the image switches and the version attempts.
#include "hw/curlew/device.h"

#include <thread>

#include "hw/curlew/capture.h"
#include "hw/curlew/generator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "hw/transports/ftdi/fake_clock.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::curlew {
namespace {

using testing::FakeClock;
using testing::sim_lib;
using testing::SimLibrary;

// Builds a JSON array of words 0 to 32, all zero but the last, which is the one open reads.
// Numbers are written in decimal, as JSON has no hex: 0x1288 appears as 4744.
std::string eeprom(uint16_t word32) {
  std::string out = "[";
  for (int i = 0; i < 33; ++i) out += fmt::format("{}{}", i ? "," : "", i == 32 ? word32 : 0);
  return out + "]";
}

// The curlew argument is pasted in as raw JSON, so it must be a complete object. The default word
// ends in 0x88 and passes the EEPROM check.
std::string scenario(const std::string& serial, const std::string& curlew, uint16_t word32 = 0x1288) {
  return std::string(R"({"d2xx": {"devices": [{"serial": ")") + serial + R"(", "eeprom": )" + eeprom(word32) +
         R"(, "curlew": )" + curlew + "}]}}";
}

// Compares whole call texts, so an entry with other arguments is not counted.
size_t count(const std::vector<std::string>& calls, const std::string& what) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), what));
}

// Each read_version writes this request once, so counting it gives the number of version attempts.
const std::string kVersion = "FT_Write(5,fd000102fe)";

TEST(CurlewOpen, ApplicationImageOpensWithOneVersionRequest) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // 35 is 0x23, hence version 2.3 below. The application answers at once, so the bootloader
  // version stays 0.0 and the EEPROM is not read.
  sim.load(scenario("1003020001", R"({"version": 35})"));
  FakeClock clock;
  auto d = open(d2xx::library(), "1003020001", clock);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ((*d)->model(), Model::curlew_1);
  EXPECT_EQ((*d)->app_major, 2);
  EXPECT_EQ((*d)->app_minor, 3);
  EXPECT_EQ((*d)->boot_major, 0);
  EXPECT_EQ((*d)->boot_minor, 0);
  const auto calls = sim.calls();
  EXPECT_EQ(count(calls, kVersion), 1u);
  EXPECT_EQ(count(calls, "FT_ReadEE(32)"), 0u);
}

TEST(CurlewOpen, BootloaderImageSwitchesToTheApplication) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // 18 is 0x12, the application's 1.2, seen only after the switch. The bootloader's own reply
  // gives 0.1.
  sim.load(scenario("1003200001", R"({"version": 18, "bootloader": true})"));
  FakeClock clock;
  auto d = open(d2xx::library(), "1003200001", clock);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ((*d)->model(), Model::curlew_4);
  EXPECT_EQ((*d)->app_major, 1);
  EXPECT_EQ((*d)->app_minor, 2);
  EXPECT_EQ((*d)->boot_major, 0);
  EXPECT_EQ((*d)->boot_minor, 1);
  const auto calls = sim.calls();
  EXPECT_EQ(count(calls, "FT_ReadEE(32)"), 1u);
  // 93 restarts the application and 94 the bootloader. The device already answers from the
  // bootloader, so the second must not be sent.
  EXPECT_EQ(count(calls, "FT_Write(1,93)"), 1u);
  EXPECT_EQ(count(calls, "FT_Write(1,94)"), 0u);
  // Ten blinks and the idle frame after them.
  size_t frames = 0;
  // Matches by prefix because the flags differ between frames. The version attempts write idle
  // frames as well, so the check below is a lower bound.
  for (const auto& c : calls) frames += c.starts_with("FT_Write(25,f1");
  EXPECT_GE(frames, 11u);
}

TEST(CurlewOpen, Refusals) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  FakeClock clock;
  // No Curlew by its serial.
  for (const char* serial : {"100302", "1003999001"}) {
    // The first serial has six characters, one short of a prefix; the second is long enough but
    // its prefix is not in the table.
    auto d = open(d2xx::library(), serial, clock);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), std::string("serial number ") + serial + " is not an Curlew");
  }
  // Silent, with the firmware marked invalid.
  sim.load(scenario("1003050001", R"({"version": null})", 0x1200));
  auto invalid = open(d2xx::library(), "1003050001", clock);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, CurlewError::Kind::FirmwareInvalid);
  // Silent with a valid mark: twenty attempts, then the text.
  sim.load(scenario("1003050001", R"({"version": null})"));
  // Drops the calls of the refused open above, so the count below covers this one alone.
  sim.clear_log();
  auto silent = open(d2xx::library(), "1003050001", clock);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(), "the device does not answer its version request");
  // One request at the start of open and twenty in its retry loop.
  EXPECT_EQ(count(sim.calls(), kVersion), 21u);
  // The failed opens must have given up their claims, or the same serial could not be opened
  // again.
  EXPECT_EQ(d2xx::claimed_count(), 0u);
}

// Waits (really) until the session's state is `state`.
bool reaches(const CaptureSession& s, CaptureState state) {
  // Gives up after about five seconds of real time, since the session runs on a real thread. A
  // state that lasts less than one 10 ms poll can be missed, so callers wait for states that hold.
  for (int i = 0; i < 500; ++i) {
    if (s.status->state_byte() == static_cast<uint8_t>(state)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A generator set-up for operation 1 at 1 MHz, with the first two channels as outputs.
CurlewCaptureConfig generation(uint8_t model, int64_t samples, bool loop) {
  CurlewCaptureConfig c = idle_config(model);
  c.samples = 1000;
  c.sample_rate = 1000000;
  c.operation = 1;
  c.generator_samples = samples;
  c.generator_loop = loop;
  c.channel_io = {1, 1, 0, 0};
  return c;
}

TEST(CurlewGenerator, UploadByteForByte) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(scenario("1003100001", "{}"));
  FakeClock clock;
  auto d = open(d2xx::library(), "1003100001", clock);
  ASSERT_TRUE(d);
  sim.clear_log();
  // Samples are packed four to a 16-bit word, the first in the top four bits, and sent low byte
  // first: 1, 2, 3, 4 make 0x1234 and go out as 34 12. The lone 5 fills the second word as 55 55.
  ASSERT_TRUE(upload_pattern(**d, generation(2, 8, false), {0x1, 0x2, 0x3, 0x4, 0x5}));
  // 1 MHz is divider 100; no capture words, two memory words, one post word,
  // CH3 and CH4 inputs. The pattern is shorter than asked: only its five
  // samples go, the last repeated.
  EXPECT_EQ(sim.calls("FT_Write"), (std::vector<std::string>{"FT_Write(2,f000)", "FT_Write(25,f101640000000000000200000100c000..)",
                                                             "FT_Write(3,f005f3)", "FT_Write(4,34125555)",
                                                             "FT_Write(2,f000)"}));
  // A request for zero samples is refused even though the pattern holds one.
  auto nothing = upload_pattern(**d, generation(2, 0, false), {0x1});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "nothing to generate: the workspace holds no data for the generator to replay");
}

TEST(CurlewGenerator, EndlessReplayStopsAndLeavesTheDeviceIdle) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(scenario("1003200002", "{}"));
  FakeClock clock;
  auto d = open(d2xx::library(), "1003200002", clock);
  ASSERT_TRUE(d);
  sim.clear_log();
  // Declared after the simulator and the clock, so it is destroyed and its thread joined before
  // they go.
  CaptureThreads threads;
  // The pattern value 0x3 sets the two output channels high. The empty starter makes
  // CaptureThreads run the thread itself.
  CaptureSession s = start_generator(std::move(*d), generation(3, 400, true), std::vector<uint8_t>(400, 0x3), {},
                                     threads, {});
  ASSERT_TRUE(reaches(s, CaptureState::sampling));
  EXPECT_EQ(sim.calls("FT_Write").back(), "FT_Write(2,f002)");
  s.stop.request_stop();
  ASSERT_TRUE(reaches(s, CaptureState::done));
  const auto writes = sim.calls("FT_Write");
  ASSERT_GE(writes.size(), 2u);
  // The last two writes and the purge are the sequence of reset_to_idle: idle frame, stop, then
  // purge.
  EXPECT_TRUE(writes[writes.size() - 2].starts_with("FT_Write(25,f1"));
  EXPECT_EQ(writes.back(), "FT_Write(2,f000)");
  EXPECT_EQ(sim.calls("FT_Purge").back(), "FT_Purge(1)");
}

TEST(CurlewCapture, AStopWhileWaitingForTheTriggerKeepsNoDataAndLeavesTheDeviceIdle) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // The simulated device sends no trigger word, so the session stays in waiting_trigger until it
  // is stopped.
  sim.load(scenario("1003200003", R"({"triggers": false})"));
  FakeClock clock;
  auto d = open(d2xx::library(), "1003200003", clock);
  ASSERT_TRUE(d);
  CurlewCaptureConfig c = idle_config(3);
  c.samples = 4000;
  c.trigger.a.kind = TriggerDef::Edge{0, true};
  CaptureThreads threads;
  // No trigger counter is needed, as readout checks for one before raising it, and the pattern is
  // empty because the operation is not mixed.
  CaptureSession s = start_capture(std::move(*d), c, nullptr, {}, threads, {});
  ASSERT_TRUE(reaches(s, CaptureState::waiting_trigger));
  s.stop.request_stop();
  ASSERT_TRUE(reaches(s, CaptureState::done));
  // A stop counts as success, so the session ends as done without an error text. The stores end at
  // 0 because the memory was never read.
  EXPECT_EQ(s.status->error(), std::nullopt);
  for (const auto& store : s.stores) EXPECT_EQ(store->snapshot().end_sample, 0);
  // The thread resets the device before it reports done, so the stop command is already logged
  // here.
  EXPECT_EQ(sim.calls("FT_Write").back(), "FT_Write(2,f000)");
}

}  // namespace
}  // namespace quarvel::hw::curlew
