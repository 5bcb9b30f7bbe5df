/*
 * Checks the D2XX binding against simulated driver libraries: where the library is searched for,
 * how listing, claims, FIFO set-up and pin reads behave, and what failures report. The fixture
 * takes the process-wide library, then gives the simulator a fresh JSON description of devices and
 * faults; tests replace that description when they need another one. Assertions compare returned
 * values, the recorded sequence of driver calls and the captured log text. The search tests call
 * load_library() instead of library(), because the latter keeps its first outcome for the whole
 * process.
 */
#include "hw/transports/ftdi/d2xx.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw::d2xx {
namespace {

using testing::ScopedEnv;
using testing::sim_dll;
using testing::sim_lib;
using testing::SimLibrary;

// flush_log runs before the capture ends, so lines that f caused are in the returned text.
std::string logged(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  EXPECT_TRUE(flush_log());
  return ::testing::internal::GetCapturedStderr();
}

const char* kDevices = R"({"d2xx": {"devices": [
  {"serial": "1004210001", "description": "Heron"},
  {"serial": "1003020002", "description": "Curlew-1", "cbus_pins": 5, "eeprom": [4660]}]}})";

struct D2xx : ::testing::Test {
  SimLibrary sim{sim_lib("libquarvel_ftd2xx_sim.so")};
  ApiRef api;
  void SetUp() override {
    const auto& lib = library();
    ASSERT_TRUE(std::holds_alternative<ApiRef>(lib)) << std::get<std::string>(lib);
    api = std::get<ApiRef>(lib);
    // Flushing here keeps the "using" line of the first load out of a later captured text. The
    // simulator is loaded after library(), whose first call issues FT_SetVIDPID, so that call does
    // not appear in a test's call list.
    ASSERT_TRUE(flush_log());
    sim.load(kDevices);
  }
  // Clears the call list after opening, so a test sees only what its own operations send. The
  // device is moved out; the one left in the result has no api and closes nothing.
  D2xxDevice open_heron() {
    auto d = open(api, "1004210001");
    EXPECT_TRUE(d) << d.error().message();
    sim.clear_log();
    return std::move(d).value();
  }
};

TEST(D2xxSearch, CandidatesInOrder) {
  ScopedEnv lib("QUARVEL_FTD2XX_LIB", "/x/mine.dll");
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", "/res");
  auto c = library_candidates();
  // Guards the begin() + 3 below. The entries between the third and the last depend on where the
  // test program lies, so they are not compared.
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 3),
            (std::vector<std::string>{"/x/mine.dll", "/res/ftd2xx.dll", "ftd2xx.dll"}));
  EXPECT_EQ(c.back(), "libftd2xx.so");
}

TEST(D2xxSearch, FolderCopyLoadsWhenTheVariableIsUnset) {
  ScopedEnv lib("QUARVEL_FTD2XX_LIB", nullptr);
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", QUARVEL_SIM_DLL_DIR);
  SimLibrary sim(sim_dll("ftd2xx.dll"));
  sim.load("{}");
  std::variant<ApiRef, std::string> r;
  std::string text = logged([&] { r = load_library(); });
  ASSERT_TRUE(std::holds_alternative<ApiRef>(r));
  EXPECT_EQ(std::get<ApiRef>(r)->name, sim_dll("ftd2xx.dll"));
  EXPECT_EQ(text, "d2xx: using " + sim_dll("ftd2xx.dll") + "\n");
  EXPECT_EQ(sim.calls(), std::vector<std::string>{"FT_SetVIDPID(0x0403,0x7fd0)"});
}

TEST(D2xxSearch, PartialLibraries) {
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", nullptr);
  {
    // No FT_SetVIDPID: accepted, nothing said about it.
    ScopedEnv lib("QUARVEL_FTD2XX_LIB", sim_lib("libftd2xx_no_vidpid.so").c_str());
    std::variant<ApiRef, std::string> r;
    std::string text = logged([&] { r = load_library(); });
    ASSERT_TRUE(std::holds_alternative<ApiRef>(r));
    EXPECT_EQ(std::get<ApiRef>(r)->set_vid_pid, nullptr);
    EXPECT_EQ(text, "d2xx: using " + sim_lib("libftd2xx_no_vidpid.so") + "\n");
  }
  {
    // The named reason survives the remaining candidates because one that cannot be opened returns
    // empty text. This needs a machine where none of them loads, since the first that loads would
    // win.
    ScopedEnv lib("QUARVEL_FTD2XX_LIB", sim_lib("libftd2xx_no_readee.so").c_str());
    auto r = load_library();
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r).rfind("FT_ReadEE: ", 0), 0u) << std::get<std::string>(r);
    EXPECT_EQ(D2xxError::library_unavailable(std::get<std::string>(r)).message().rfind("FTD2XX library unavailable: FT_ReadEE: ", 0), 0u);
  }
  {
    ScopedEnv lib("QUARVEL_FTD2XX_LIB", "/nowhere/ftd2xx.dll");
    EXPECT_EQ(std::get<std::string>(load_library()), "no FTD2XX library found");
  }
}

TEST(D2xxSearch, RefusedVidPidIsLoggedAndTheLibraryUsed) {
  ScopedEnv dir("QUARVEL_FTD3XX_DIR", nullptr);
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  // Status 17 makes the set_vid_pid call fail, which load_library only logs.
  sim.load(R"({"d2xx": {"faults": [{"call": "FT_SetVIDPID", "status": 17}]}})");
  std::variant<ApiRef, std::string> r;
  std::string text = logged([&] { r = load_library(); });
  EXPECT_TRUE(std::holds_alternative<ApiRef>(r));
  EXPECT_NE(text.find("d2xx: FT_SetVIDPID refused (NOT_SUPPORTED)\n"), std::string::npos) << text;
}

TEST(D2xxTexts, ErrorsNameStatusAndContext) {
  EXPECT_EQ(D2xxError::ftdi(25, "reading from the device").message(), "FTD2XX error 25 (?) while reading from the device");
  EXPECT_EQ(D2xxError::ftdi(19, "listing devices").message(), "FTD2XX error 19 (DEVICE_LIST_NOT_READY) while listing devices");
  EXPECT_EQ(D2xxError::ftdi(18, "x").message(), "FTD2XX error 18 (OTHER_ERROR) while x");
  // The arguments are wanted, then done, but the text puts done first: 10 and 4 give 4/10.
  EXPECT_EQ(D2xxError::short_transfer(10, 4).message(), "short transfer: 4/10 bytes");
  EXPECT_EQ(D2xxError::already_open("1").message(), "device 1 is already open");
}

TEST_F(D2xx, ListingByPrefix) {
  auto r = list_devices(api, "1003");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<Listed>{{"1003020002", "Curlew-1"}}));
  // Both devices are queried although one is kept, because the prefix is compared only after the
  // serial has been read.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail(0)",
                                                   "FT_ListDevices(0,0x40000001)", "FT_GetDeviceInfoDetail(1)",
                                                   "FT_ListDevices(1,0x40000001)"}));
}

TEST_F(D2xx, ListingSurvivesUnreadableDevices) {
  // Device 0 has two differing serials, device 1 fails its detail call and is skipped, and device
  // 2 fails only the serial call, so its detail serial stands in.
  sim.load(R"({"d2xx": {"devices": [
      {"serial": "1004210001", "detail_serial": "garbled"}, {"serial": "1004210002"}, {"serial": "1004210003"}],
    "faults": [{"call": "FT_GetDeviceInfoDetail", "index": 1, "status": 4},
               {"call": "FT_ListDevices", "index": 2, "status": 18}]}})");
  std::string text;
  Result<std::vector<Listed>, D2xxError> r = std::vector<Listed>{};
  text = logged([&] { r = list_devices(api, ""); });
  ASSERT_TRUE(r);
  // The listed serial wins over the detail's; without it the detail's is taken.
  EXPECT_EQ(*r, (std::vector<Listed>{{"1004210001", ""}, {"1004210003", ""}}));
  EXPECT_EQ(text, "d2xx: device 1 of 3 not readable (IO_ERROR)\n");

  sim.load(R"({"d2xx": {"faults": [{"call": "FT_CreateDeviceInfoList", "status": 4}]}})");
  r = list_devices(api, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "FTD2XX error 4 (IO_ERROR) while listing devices");

  sim.load("{}");
  text = logged([&] { r = list_devices(api, ""); });
  EXPECT_TRUE(r && r->empty());
  EXPECT_EQ(text, "d2xx: the driver lists no device\n");
}

TEST_F(D2xx, OpenClaimsAndCloseReleases) {
  {
    auto d = open(api, "1004210001");
    ASSERT_TRUE(d);
    EXPECT_TRUE(is_claimed("1004210001"));
    sim.clear_log();
    // Refused by the claim check before the driver is reached, hence the empty call list.
    EXPECT_EQ(open(api, "1004210001").error(), D2xxError::already_open("1004210001"));
    EXPECT_TRUE(sim.calls().empty());
  }
  EXPECT_FALSE(is_claimed("1004210001"));
  // The explicit length keeps the NUL; from the plain literal the string would be "10".
  auto bad = open(api, std::string("10\0", 3));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "device not found: invalid serial \"10\\0\"");
  EXPECT_FALSE(is_claimed(std::string("10\0", 3)));
  // An unknown but well-formed serial is left to the driver, so the error is of kind Ftdi and not
  // NotFound.
  auto missing = open(api, "1004219999");
  EXPECT_EQ(missing.error().message(), "FTD2XX error 2 (DEVICE_NOT_FOUND) while opening the device");
}

TEST_F(D2xx, FifoSetUpOnceAndAgainAfterCbusRead) {
  auto d = open_heron();
  std::vector<uint8_t> out;
  // Empty transfers return before fifo_setup, so the driver sees nothing.
  ASSERT_TRUE(write(d, {}));
  ASSERT_TRUE(read(d, 0, out));
  EXPECT_TRUE(sim.calls().empty());

  ASSERT_TRUE(write_byte(d, 0x42));
  ASSERT_TRUE(queue_depth(d));
  // 0xA0 is 1010 0000: pins 1 and 3 are outputs, both low. The CBUS read clears fifo_ready, so the
  // read after it repeats the four set-up calls, which queue_depth before it did not need.
  d.cbus_mask = 0xA0;
  ASSERT_TRUE(read_cbus(d, 1));
  ASSERT_TRUE(read(d, 4, out));
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                             "FT_SetBitMode(0xff,0x40)", "FT_SetLatencyTimer(2)", "FT_SetUSBParameters(65536,65536)",
                             "FT_SetTimeouts(500,500)", "FT_Write(1,42)", "FT_GetQueueStatus",
                             "FT_SetBitMode(0xa0,0x20)", "FT_GetBitMode", "FT_SetBitMode(0xff,0x40)",
                             "FT_SetLatencyTimer(2)", "FT_SetUSBParameters(65536,65536)", "FT_SetTimeouts(500,500)",
                             "FT_Read(4)"}));
}

TEST_F(D2xx, CbusPinLevels) {
  auto d = open(api, "1003020002");
  ASSERT_TRUE(d);
  // Pins read 0101; pin 1 driven high as an output.
  d->cbus_mask = 0x22;
  // Bits 0101 with pin 1 driven high give 0111, so pins 0, 1 and 2 read true and pin 3 false.
  EXPECT_EQ(*read_cbus(*d, 0), true);
  EXPECT_EQ(*read_cbus(*d, 1), true);
  EXPECT_EQ(*read_cbus(*d, 3), false);
  EXPECT_EQ(*read_cbus(*d, 8 + 2), true);  // pin & 7
}

TEST_F(D2xx, TransferFaults) {
  struct Case {
    const char* fault;
    std::function<std::string(D2xxDevice&)> op;
    const char* message;
  };
  // Each operation returns an empty string on success, so a fault that did not take effect shows
  // up as a mismatch.
  auto do_write = [](D2xxDevice& d) { auto r = write(d, std::vector<uint8_t>(10, 1)); return r ? "" : r.error().message(); };
  auto do_byte = [](D2xxDevice& d) { auto r = write_byte(d, 1); return r ? "" : r.error().message(); };
  auto do_read = [](D2xxDevice& d) { std::vector<uint8_t> o; auto r = read(d, 4, o); return r ? "" : r.error().message(); };
  auto do_depth = [](D2xxDevice& d) { auto r = queue_depth(d); return r ? "" : r.error().message(); };
  auto do_cbus = [](D2xxDevice& d) { auto r = read_cbus(d, 0); return r ? "" : r.error().message(); };
  const Case cases[] = {
      {R"({"call": "FT_Write", "transferred": 4})", do_write, "short transfer: 4/10 bytes"},
      {R"({"call": "FT_Write", "transferred": 0})", do_byte, "short transfer: 0/1 bytes"},
      {R"({"call": "FT_Write", "status": 4})", do_write, "FTD2XX error 4 (IO_ERROR) while writing to the device"},
      {R"({"call": "FT_Read", "vanish": true})", do_read, "FTD2XX error 4 (IO_ERROR) while reading from the device"},
      {R"({"call": "FT_SetBitMode", "status": 1})", do_read,
       "FTD2XX error 1 (INVALID_HANDLE) while installing the synchronous FIFO"},
      {R"({"call": "FT_GetQueueStatus", "status": 25})", do_depth, "FTD2XX error 25 (?) while reading the queue depth"},
      {R"({"call": "FT_SetBitMode", "status": 17})", do_cbus, "FTD2XX error 17 (NOT_SUPPORTED) while driving the CBUS pins"},
      {R"({"call": "FT_GetBitMode", "status": 4})", do_cbus, "FTD2XX error 4 (IO_ERROR) while reading the CBUS pins"},
  };
  for (const auto& c : cases) {
    sim.load(std::string(R"({"d2xx": {"devices": [{"serial": "1004210001"}], "faults": [)") + c.fault + "]}}");
    // d closes at the end of each pass; a claim still held would make the next open_heron() fail
    // as already open.
    auto d = open_heron();
    EXPECT_EQ(c.op(d), c.message) << c.fault;
  }
}

TEST_F(D2xx, VanishedDeviceLeavesTheListing) {
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210001"}, {"serial": "1004210002"}],
                        "faults": [{"call": "FT_Write", "vanish": true}]}})");
  auto d = open_heron();
  EXPECT_EQ(write(d, {1, 2}).error().message(), "FTD2XX error 4 (IO_ERROR) while writing to the device");
  EXPECT_EQ(queue_depth(d).error().message(), "FTD2XX error 4 (IO_ERROR) while reading the queue depth");
  auto r = list_devices(api, "");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<Listed>{{"1004210002", ""}}));
}

TEST_F(D2xx, FailedFifoSetUpIsRepeatedByTheNextTransfer) {
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210001", "rx_hex": "0a0b"}],
                        "faults": [{"call": "FT_SetBitMode", "status": 4}]}})");
  auto d = open_heron();
  std::vector<uint8_t> out;
  // The fault strikes the mode switch once; the failed read leaves fifo_ready false, so the next
  // one runs the set-up again and gets both bytes.
  EXPECT_FALSE(read(d, 2, out));
  EXPECT_FALSE(d.fifo_ready);
  ASSERT_TRUE(read(d, 2, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x0a, 0x0b}));
  EXPECT_TRUE(d.fifo_ready);
}

TEST_F(D2xx, ReadKeepsWhatArrivedOnAFailure) {
  // Three bytes wait and the faulty read delivers two of them, which stay in out despite the
  // error.
  sim.load(R"({"d2xx": {"devices": [{"serial": "1004210001", "rx_hex": "010203"}],
                        "faults": [{"call": "FT_Read", "status": 4, "transferred": 2}]}})");
  auto d = open_heron();
  std::vector<uint8_t> out;
  auto r = read(d, 8, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
  // Asking for 8 and getting the one byte left is a success: read_exact passes on a short read.
  auto rest = read_exact(d, 8);
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, std::vector<uint8_t>{3});
}

}  // namespace
}  // namespace quarvel::hw::d2xx
