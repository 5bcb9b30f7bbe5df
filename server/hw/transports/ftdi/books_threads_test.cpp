// Several threads opening, closing and listing at once: the D3XX and D2XX
// locks and their serial books stay consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hw/transports/ftdi/d2xx.h"
#include "hw/transports/ftdi/d3xx.h"
#include "sim/ftdi/sim_library.h"

namespace quarvel::hw {
namespace {

using testing::sim_lib;
using testing::SimLibrary;

// Starts four workers against a simulated driver library, one serial per worker, and repeats open,
// check, transfer and list 200 times in each. Workers share the driver API and an atomic failure
// counter, which the main thread compares with zero after joining them. Each device closes at the
// end of its round, so the next open of that serial works only if the previous close released it.
constexpr int kThreads = 4;
constexpr int kRounds = 200;

std::string devices_json(const char* section) {
  std::string s = std::string(R"({"call_log": false, ")") + section + R"(": {"devices": [)";
  for (int i = 0; i < kThreads; ++i) s += std::string(i ? "," : "") + R"({"serial": "10042500)" + std::to_string(i) + R"(", "stream": true})";
  return s + "]}}";
}

TEST(D3xxThreads, OpenCloseAndTransfersFromManyThreads) {
  SimLibrary sim(sim_lib("libquarvel_ftd3xx_sim.so"));
  sim.load(devices_json("d3xx"));
  auto api = d3xx::libraries().at(0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string serial = "10042500" + std::to_string(t);
      std::vector<uint8_t> out;
      for (int r = 0; r < kRounds; ++r) {
        auto d = d3xx::open(api, serial);
        // Evaluated left to right, so *d is touched only after a successful open.
        if (!d || !d3xx::is_open(serial) || !d3xx::read_pipe(*d, 64, 0, out) || out.size() != 64) ++failures;
        // Listing is refused while anything is open, or works.
        auto l = d3xx::enumerate(api, "100425");
        if (!l && l.error().kind != d3xx::D3xxError::Kind::CannotEnumerate) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Joining ends every worker's last round, so no device may still count as open, and the listing
  // below must return all four serials.
  EXPECT_EQ(d3xx::open_count(), 0u);
  auto l = d3xx::enumerate(api, "100425");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->size(), static_cast<size_t>(kThreads));
}

TEST(D2xxThreads, ClaimsFromManyThreads) {
  SimLibrary sim(sim_lib("libquarvel_ftd2xx_sim.so"));
  sim.load(devices_json("d2xx"));
  auto api = std::get<d2xx::ApiRef>(d2xx::library());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string serial = "10042500" + std::to_string(t);
      for (int r = 0; r < kRounds; ++r) {
        auto d = d2xx::open(api, serial);
        if (!d || !d2xx::is_claimed(serial) || !d2xx::write(*d, {1})) ++failures;
        // Unlike in the D3XX test, listing has to succeed here while devices are open.
        if (!d2xx::list_devices(api, "100425")) ++failures;
      }
      // Only this thread uses the serial, and d is destroyed with each round, so no claim may
      // remain.
      if (d2xx::is_claimed(serial)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quarvel::hw
