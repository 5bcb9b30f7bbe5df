/*
 * Runs the binding against simulated D3XX libraries that are loaded through the same environment
 * variables and search as real ones. A test loads a JSON scenario with devices and faults into a
 * SimLibrary, calls the binding, then compares results, counters and the simulator's log of
 * library calls. That log is how the tests show that a step was skipped, for example an abort or a
 * repeated timeout. Tests that use the fixture share the process-wide library list, while the
 * search tests call load_libraries() for a fresh search under their own environment.
 */
#include "hw/transports/ftdi/d3xx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "core/log.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::d3xx {
namespace {

using testing::ScopedEnv;
using testing::sim_dll;
using testing::sim_lib;
using testing::SimLibrary;

std::vector<std::string> names(const std::vector<ApiRef>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a->name);
  return out;
}

// The third device belongs to the WinUSB twin, so a listing through the fixture's library shows
// only the first two.
const char* kTwoDevices = R"({"d3xx": {"devices": [
  {"serial": "1004250001", "description": "Egret"},
  {"serial": "1005018002", "description": "Osprey core"},
  {"serial": "1004251003", "description": "Egret-X", "library": "FTD3XXWU"}]}})";

// The library CTest names in QUARVEL_FTD3XX_LIB, loaded once per process.
struct D3xx : ::testing::Test {
  SimLibrary sim{sim_lib("libquarvel_ftd3xx_sim.so")};
  ApiRef api;
  void SetUp() override {
    // The search behind this runs once per process, so QUARVEL_FTD3XX_LIB has to be set before the
    // test program starts. The name check below catches a run where some other library came first.
    const auto& libs = libraries();
    ASSERT_FALSE(libs.empty());
    api = libs[0];
    ASSERT_EQ(api->name, sim_lib("libquarvel_ftd3xx_sim.so"));
    sim.load(kTwoDevices);
  }
  // Clears the log after opening, so tests that use it don't see FT_Create in their expected
  // calls. Returning the device moves it, and the moved-from one closes nothing.
  D3xxDevice open_first() {
    auto d = open(api, "1004250001");
    EXPECT_TRUE(d) << d.error().message();
    sim.clear_log();
    return std::move(d).value();
  }
};

TEST(D3xxSearch, CandidatesInOrderWithFolderAndProgramPlaces) {
  ScopedEnv lib("QUARVEL_FTD3XX_LIB", "/x/mine.dll");
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", "/res");
  auto c = library_candidates();
  // Only the first five and the last are compared, because the entries between them depend on
  // where the test program lives.
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 5),
            (std::vector<std::string>{"/x/mine.dll", "/res/FTD3XX.dll", "/res/FTD3XXWU.dll", "FTD3XX.dll", "FTD3XXWU.dll"}));
  EXPECT_EQ(c.back(), "libftd3xx.so");
}

TEST(D3xxSearch, OneLibraryPerFileNameEarliestSourceWins) {
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", QUARVEL_SIM_DLL_DIR);
  {
    // The variable names a copy of FTD3XX.dll: the folder's copy is skipped,
    // the WinUSB twin still loads.
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", sim_dll("FTD3XX.dll").c_str());
    EXPECT_EQ(names(load_libraries()), (std::vector<std::string>{sim_dll("FTD3XX.dll"), sim_dll("FTD3XXWU.dll")}));
  }
  {
    // A file name compared in lower case.
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", (std::string(QUARVEL_SIM_DLL_DIR) + "/../dir/FTD3XX.dll").c_str());
    EXPECT_EQ(load_libraries().size(), 2u);
  }
  {
    // A path that doesn't load must not claim its file name, so the folder's FTD3XX.dll is still
    // found.
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", "/nowhere/FTD3XX.dll");
    EXPECT_EQ(names(load_libraries()), (std::vector<std::string>{sim_dll("FTD3XX.dll"), sim_dll("FTD3XXWU.dll")}));
  }
}

// A missing required entry point drops the library and gives a reason, while a missing optional
// one only leaves a null pointer. The empty and single-item lists also rely on the machine having
// no loadable FTD3XX library under the default names.
TEST(D3xxSearch, RequiredEntryPointsDecideOptionalOnesDoNot) {
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", nullptr);
  {
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", sim_lib("libftd3xx_no_libver.so").c_str());
    std::vector<std::string> rejected;
    EXPECT_TRUE(load_libraries(rejected).empty());
    // Left out without a crash, and the reason names the entry point.
    ASSERT_EQ(rejected.size(), 1u);
    // rfind with position 0 is a prefix test. The system's own error text follows the prefix and
    // varies, so it isn't compared.
    EXPECT_EQ(rejected[0].rfind(sim_lib("libftd3xx_no_libver.so") + ": FT_GetLibraryVersion: ", 0), 0u) << rejected[0];
  }
  {
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", sim_lib("libftd3xx_no_optional.so").c_str());
    auto libs = load_libraries();
    ASSERT_EQ(libs.size(), 1u);
    EXPECT_EQ(libs[0]->set_suspend_timeout, nullptr);
    EXPECT_EQ(libs[0]->get_pipe_information, nullptr);
  }
  {
    // A file that can't be opened is passed over like any candidate that isn't installed.
    ScopedEnv lib("QUARVEL_FTD3XX_LIB", "/nowhere/broken.so");
    EXPECT_TRUE(load_libraries().empty());
  }
}

TEST(D3xxTexts, ErrorsNameTheStatus) {
  // Statuses with no name of their own still show their number, so the text can be traced back to
  // what the library returned.
  EXPECT_EQ(D3xxError::ftdi(40).message(), "FTD3XX error 40 (UNKNOWN)");
  EXPECT_EQ(D3xxError::ftdi(19).message(), "FTD3XX error 19 (TIMEOUT)");
  EXPECT_EQ(D3xxError::ftdi(32).message(), "FTD3XX error 32 (OTHER_ERROR)");
  EXPECT_EQ(D3xxError::ftdi(33).message(), "FTD3XX error 33 (UNKNOWN)");
  EXPECT_EQ(D3xxError::poisoned(24).message(), "handle poisoned by a pending transfer (FTD3XX 24)");
  // The factory takes wanted before done, while the message prints done first.
  EXPECT_EQ(D3xxError::short_transfer(10, 4).message(), "short transfer: 4/10 bytes");
  EXPECT_EQ(D3xxError::cannot_enumerate().message(), "cannot enumerate while a device is open");
  EXPECT_EQ(D3xxError::library_unavailable("none").message(), "FTD3XX library unavailable: none");
}

TEST_F(D3xx, EnumerateFiltersByPrefixAndRemembersTheLibrary) {
  auto r = enumerate(api, "100425");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (std::vector<Listed>{{"1004250001", "Egret"}}));
  EXPECT_EQ(library_for_serial("1004250001"), api->name);
  // This serial was listed by the library but didn't match the prefix, so it must not be recorded.
  EXPECT_EQ(library_for_serial("1005018002"), std::nullopt);
  // Both details are fetched although one device is filtered out, because the prefix is applied
  // after the whole list has been read.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail(0)",
                                                   "FT_GetDeviceInfoDetail(1)"}));

  // The twin library lists its own device; the book follows the latest listing.
  SimLibrary twin(sim_dll("FTD3XXWU.dll"));
  twin.load(kTwoDevices);
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", QUARVEL_SIM_DLL_DIR);
  auto more = load_libraries();
  auto wu = std::find_if(more.begin(), more.end(), [](const ApiRef& a) { return a->name == sim_dll("FTD3XXWU.dll"); });
  ASSERT_NE(wu, more.end());
  auto r2 = enumerate(*wu, "100425");
  ASSERT_TRUE(r2);
  EXPECT_EQ(*r2, (std::vector<Listed>{{"1004251003", "Egret-X"}}));
  EXPECT_EQ(library_for_serial("1004251003"), sim_dll("FTD3XXWU.dll"));
}

// Covers both places a listing can fail: building the list, and reading one entry of it.
TEST_F(D3xx, ListingFailuresEndTheListing) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001"}, {"serial": "1004250002"}],
                        "faults": [{"call": "FT_CreateDeviceInfoList", "status": 29}]}})");
  auto r = enumerate(api, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "FTD3XX error 29 (DEVICE_LIST_NOT_READY)");

  // Entry 0 is read successfully before entry 1 fails with status 4. The expected result is the
  // error alone, not a list with one device.
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001"}, {"serial": "1004250002"}],
                        "faults": [{"call": "FT_GetDeviceInfoDetail", "index": 1, "status": 4}]}})");
  r = enumerate(api, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), D3xxError::ftdi(4));
}

TEST_F(D3xx, SerialWithoutTerminatorKeepsAll512Bytes) {
  // 6 + 506 bytes fill the 512-byte buffer exactly, and the 8 bytes of "overflow" don't fit. With
  // no terminator in the buffer, the text has to end at the buffer's size.
  std::string serial = "100425" + std::string(506, 'A') + "overflow";
  sim.load(R"({"d3xx": {"devices": [{"serial": ")" + serial + R"("}]}})");
  auto r = enumerate(api, "100425");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].serial, serial.substr(0, 512));
}

TEST_F(D3xx, OpenBooksTheSerialAndCloseReleasesIt) {
  {
    auto d = open(api, "1004250001");
    ASSERT_TRUE(d);
    EXPECT_TRUE(is_open("1004250001"));
    EXPECT_EQ(open_count(), 1u);
    EXPECT_EQ(open(api, "1004250001").error(), D3xxError::already_open("1004250001"));
    // Any open device stops every listing, of any library.
    EXPECT_EQ(enumerate(libraries().back(), "").error(), D3xxError::cannot_enumerate());
  }
  EXPECT_FALSE(is_open("1004250001"));
  EXPECT_EQ(open_count(), 0u);
  // One FT_Create and no listing call: the second open and the enumerate were refused before
  // reaching the library.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"FT_Create(1004250001,1)", "FT_Close"}));
}

TEST_F(D3xx, OpenRefusalsLeaveNoTrace) {
  // The explicit length of 6 keeps the NUL and the x; without it the string would stop at "1004"
  // and be an ordinary serial.
  auto bad = open(api, std::string("1004\0x", 6));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "device not found: invalid serial \"1004\\0x\"");
  EXPECT_TRUE(sim.calls().empty());

  // Here the refusal comes from the library itself, after FT_Create was called, and still neither
  // the serial nor the open count may change.
  auto missing = open(api, "1004259999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "FTD3XX error 2 (DEVICE_NOT_FOUND)");
  EXPECT_FALSE(is_open("1004259999"));
  EXPECT_EQ(open_count(), 0u);
}

// The first write asks for 0, which is the value a new device starts with, so no timeout call is
// made. The second changes it to 50 and the third repeats 50, which leaves one FT_SetPipeTimeout
// in the log. Each write is followed by its own flush.
TEST_F(D3xx, WriteSetsTheTimeOutOnlyWhenItChangesAndFlushes) {
  auto d = open_first();
  ASSERT_TRUE(write_pipe(d, {1, 2, 3}, 0));
  ASSERT_TRUE(write_pipe(d, {4}, 50));
  ASSERT_TRUE(write_pipe(d, {5}, 50));
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                             "FT_WritePipe(2,3,010203)", "FT_FlushPipe(2)", "FT_SetPipeTimeout(2,50)",
                             "FT_WritePipe(2,1,04)", "FT_FlushPipe(2)", "FT_WritePipe(2,1,05)", "FT_FlushPipe(2)"}));
  EXPECT_EQ(d.out_timeout_ms, 50u);
}

TEST_F(D3xx, WriteFaults) {
  struct Case {
    const char* fault;
    const char* message;
    bool aborts;
  };
  // The abort column follows the status. A short transfer comes with an OK status and needs no
  // abort, status 4 is recoverable and gets one, and 3 and 30 mean the handle is gone. In the last
  // case the write isn't attempted at all.
  const Case cases[] = {
      {R"({"call": "FT_WritePipe", "transferred": 4})", "short transfer: 4/10 bytes", false},
      {R"({"call": "FT_WritePipe", "status": 4})", "FTD3XX error 4 (IO_ERROR)", true},
      {R"({"call": "FT_WritePipe", "status": 3})", "FTD3XX error 3 (DEVICE_NOT_OPENED)", false},
      {R"({"call": "FT_WritePipe", "vanish": true})", "FTD3XX error 30 (DEVICE_NOT_CONNECTED)", false},
      {R"({"call": "FT_SetPipeTimeout", "status": 1})", "FTD3XX error 1 (INVALID_HANDLE)", false},
  };
  for (const auto& c : cases) {
    sim.load(std::string(R"({"d3xx": {"devices": [{"serial": "1004250001"}], "faults": [)") + c.fault + "]}}");
    auto d = open_first();
    // The timeout of 7 differs from the initial 0, so FT_SetPipeTimeout is called and the last
    // case's fault can fire.
    auto r = write_pipe(d, std::vector<uint8_t>(10, 0xAA), 7);
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error().message(), c.message) << c.fault;
    auto calls = sim.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FT_AbortPipe(2)"), c.aborts ? 1 : 0) << c.fault;
  }
}

TEST_F(D3xx, CommandWordsAreLittleEndianInOneWrite) {
  auto d = open_first();
  ASSERT_TRUE(write_word(d, 0x0A, 2));
  ASSERT_TRUE(write_words(d, 0x0B, {0x12, 0x1FF34}));
  // The register ends up as the fourth byte of each word: 0x0B with 0x1FF34 gives 0x0B01FF34, sent
  // as 34 ff 01 0b.
  EXPECT_EQ(sim.written("1004250001"), "0200000a" "1200000b" "34ff010b");
  EXPECT_EQ(sim.calls("FT_SetPipeTimeout"),
            (std::vector<std::string>{"FT_SetPipeTimeout(2,50)", "FT_SetPipeTimeout(2,1000)"}));
}

TEST_F(D3xx, ReadZeroBytesSetsTheTimeOutButDoesNotRead) {
  auto d = open_first();
  // Filled beforehand, so the check below shows that a zero-byte read empties the caller's vector.
  std::vector<uint8_t> out{9, 9};
  ASSERT_TRUE(read_pipe(d, 0, 100, out));
  EXPECT_TRUE(out.empty());
  // Pipe numbers are logged in decimal: 130 is 0x82, the IN pipe.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"FT_SetPipeTimeout(130,100)"}));
  EXPECT_EQ(d.transfers, 0u);
}

TEST_F(D3xx, ReadDeliversWhatArrived) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "rx_hex": "0102030405"}]}})");
  auto d = open_first();
  std::vector<uint8_t> out;
  ASSERT_TRUE(read_pipe(d, 3, 0, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  // Asks for 100 with two bytes left. The result holds only those two, while read_buf has grown to
  // the full request and stays at that size.
  ASSERT_TRUE(read_pipe(d, 100, 0, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(d.transfers, 2u);
  EXPECT_EQ(d.bytes_read, 5u);
  EXPECT_EQ(d.read_buf.size(), 100u);
}

// Status 19 with 3 of 16 bytes is a normal result for the caller. The timeouts counter records it,
// and the pipe is aborted once so the next read starts fresh.
TEST_F(D3xx, ReadTimeOutIsASuccessWithThePartialData) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "stream": true}],
                        "faults": [{"call": "FT_ReadPipe", "status": 19, "transferred": 3}]}})");
  auto d = open_first();
  std::vector<uint8_t> out;
  ASSERT_TRUE(read_pipe(d, 16, 0, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(d.timeouts, 1u);
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"FT_ReadPipe(130,16)", "FT_AbortPipe(130)"}));
}

TEST_F(D3xx, PendingReadPoisonsTheHandleForGood) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "stream": true}],
                        "faults": [{"call": "FT_ReadPipe", "status": 24}]}})");
  auto d = open_first();
  // Holds a value beforehand to show that a poisoned read leaves the caller's data alone.
  std::vector<uint8_t> out{7};
  auto r = read_pipe(d, 16, 0, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), D3xxError::poisoned(24));
  EXPECT_EQ(out, std::vector<uint8_t>{7});
  // With the log emptied here, the last check proves that the later write and read were both
  // refused without any library call.
  sim.clear_log();
  auto w = write_pipe(d, {1}, 0);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "handle poisoned by a pending transfer (FTD3XX 24)");
  EXPECT_FALSE(read_pipe(d, 16, 0, out));
  EXPECT_TRUE(sim.calls().empty());
}

// Status 4 is neither fatal nor a timeout, so the read succeeds with its 2 bytes and the failure
// shows only in the log line and the errors counter.
TEST_F(D3xx, OtherReadFailuresAreLoggedAndCounted) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "stream": true}],
                        "faults": [{"call": "FT_ReadPipe", "status": 4, "transferred": 2}]}})");
  auto d = open_first();
  std::vector<uint8_t> out;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(read_pipe(d, 8, 0, out));
  // The log must be flushed before the capture ends, or the line might not be in the captured text
  // yet.
  ASSERT_TRUE(flush_log());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[d3xx] 1004250001 read 8 ended on IO_ERROR (4), 2 bytes\n");
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(d.errors, 1u);
}

// Two reads pass before the device vanishes. The third and fourth both fail, and no abort is sent
// to a handle that is no longer connected.
TEST_F(D3xx, DeviceVanishingMidTransfer) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "stream": true}],
                        "faults": [{"call": "FT_ReadPipe", "after": 2, "vanish": true}]}})");
  auto d = open_first();
  std::vector<uint8_t> out;
  ASSERT_TRUE(read_pipe(d, 8, 0, out));
  ASSERT_TRUE(read_pipe(d, 8, 0, out));
  auto r = read_pipe(d, 8, 0, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "FTD3XX error 30 (DEVICE_NOT_CONNECTED)");
  EXPECT_FALSE(read_pipe(d, 8, 0, out));
  EXPECT_EQ(sim.calls("FT_AbortPipe"), std::vector<std::string>{});
}

uint8_t level_one() { return 1; }
uint8_t level_two() { return 2; }

// Opening, closing and listing trace at level 1 and transfers at level 2, so the read inside the
// block must leave no line.
TEST_F(D3xx, TraceAtLevelOneFollowsOnlyTheLibraryWideCalls) {
  set_trace_level_source(level_one);
  ::testing::internal::CaptureStderr();
  {
    auto d = open(api, "1004250001");
    ASSERT_TRUE(d);
    std::vector<uint8_t> out;
    (void)read_pipe(*d, 4, 0, out);
  }
  // Placed after the block because a listing is refused while the device is open. No serial starts
  // with "x", and an empty result still counts as success.
  ASSERT_TRUE(enumerate(api, "x"));
  ASSERT_TRUE(flush_log());
  std::string text = ::testing::internal::GetCapturedStderr();
  // The source is shared by the whole process, so it is removed here to keep later tests at level
  // 0.
  set_trace_level_source(nullptr);
  std::vector<std::string> texts;
  std::istringstream in(text);
  // Cuts each line after the first ") ", since the thread number in front of it isn't fixed.
  for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.find(") ") + 2));
  EXPECT_EQ(texts, (std::vector<std::string>{"> FT_Create(serial)", "< FT_Create(serial)", "> FT_Close", "< FT_Close",
                                             "> enumerate", "< enumerate"}));
}

TEST_F(D3xx, TraceAtLevelTwoFollowsEveryTransfer) {
  sim.load(R"({"d3xx": {"devices": [{"serial": "1004250001", "rx_hex": "aabb"}]}})");
  // Opened before the source is installed, so the captured text begins with the read and not with
  // FT_Create.
  auto d = open_first();
  set_trace_level_source(level_two);
  ::testing::internal::CaptureStderr();
  std::vector<uint8_t> out;
  ASSERT_TRUE(read_pipe(d, 4, 0, out));
  ASSERT_TRUE(flush_log());
  std::string text = ::testing::internal::GetCapturedStderr();
  set_trace_level_source(nullptr);
  EXPECT_NE(text.find("> read_pipe(upto)"), std::string::npos) << text;
  EXPECT_NE(text.find("< read_pipe(upto)"), std::string::npos) << text;
  // The compared text stops before the elapsed time, which differs from run to run. Asking for 4
  // and getting 2 is still logged as OK.
  EXPECT_NE(text.find("[d3xx] 1004250001 read 4 -> 2 OK (0) in "), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[d3xx] ThreadId(", 0), 0u) << text;
}

}  // namespace
}  // namespace quarvel::hw::d3xx

namespace quarvel::hw::d3xx {
namespace {

TEST(D3xxScenarioFile, ALibraryReadsItsScenarioOnFirstUse) {
  char tmpl[] = "/tmp/quarvel-scenario-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  std::string json = R"({"d3xx": {"devices": [{"serial": "1004250042", "library": "FTD3XXWU"}]}})";
  ASSERT_EQ(::write(fd, json.data(), json.size()), static_cast<ssize_t>(json.size()));
  ::close(fd);
  // The variables are set before the libraries are loaded and called, so the scenario file is in
  // place when they first look for it.
  ScopedEnv scenario("QUARVEL_SIM_SCENARIO", tmpl);
  ScopedEnv lib("QUARVEL_FTD3XX_LIB", nullptr);
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", QUARVEL_SIM_DLL_DIR);
  auto libs = load_libraries();
  ASSERT_EQ(libs.size(), 2u);
  // The search order puts FTD3XX.dll at index 0 and its twin at 1. The scenario's only device
  // belongs to the twin, so the other library must list nothing. A device without a description
  // gives an empty string.
  auto r = enumerate(libs[1], "");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<Listed>{{"1004250042", ""}}));
  EXPECT_TRUE(enumerate(libs[0], "")->empty());
  std::remove(tmpl);
}

}  // namespace
}  // namespace quarvel::hw::d3xx
