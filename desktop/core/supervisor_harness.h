// The supervisor's tests: a supervisor of the fake server on a free port.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <sstream>

#include "desktop/core/loopback.h"
#include "desktop/core/supervisor.h"
#include "desktop/core/test_support.h"

namespace quarvel::desktop::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A supervisor of the fake server on a free port, on a clock that moves
// only when the test says so. Probes read for at most a second: long
// enough for the fake server to answer on a loaded machine, short enough
// for the tests of a silent one.
class Harness {
 public:
  explicit Harness(bool remote = false, std::string program = QUARVEL_FAKE_SERVER)
      : port_(testing::unused_port()) {
    mode("answer");
    setenv("QUARVEL_FAKE_MODE_FILE", (dir_.path() / "mode").c_str(), 1);
    setenv("QUARVEL_FAKE_STARTS", (dir_.path() / "starts").c_str(), 1);
    SupervisorDeps deps;
    deps.clock = clock_;
    deps.probe = [](uint16_t port) { return probe_websocket(port, {1000ms, 1000ms, 1000ms}); };
    deps.port_held = default_supervisor_deps(data()).port_held;
    deps.log = [this](std::string_view line) {
      std::lock_guard lock(m_);
      lines_.emplace_back(line);
    };
    sup_ = std::make_unique<ServerSupervisor>(
        SupervisorConfig{.program = program, .resource_folder = dir_.path() / "res", .data_dir = data(),
                         .port = port_, .remote = remote},
        deps);
  }
  ~Harness() { sup_->stop_server(); }

  ServerSupervisor& sup() { return *sup_; }
  uint16_t port() const { return port_; }
  fs::path data() const { return dir_.path() / "data"; }
  void mode(const std::string& m) { testing::write_file(dir_.path() / "mode", m); }

  // Advances the clock, then one tick.
  void tick_after(std::chrono::seconds d) {
    clock_->advance(d);
    sup_->tick();
  }
  // The held child has ended (but is not yet reaped).
  void wait_child_ended() {
    auto pid = sup_->snapshot().child_pid;
    ASSERT_TRUE(pid);
    testing::wait_until_ended(*pid);
  }
  void wait_answering() { ASSERT_TRUE(eventually([&] { return probe_websocket(port_); })); }
  void wait_listening() { ASSERT_TRUE(eventually([&] { return port_connects(port_, 300ms); })); }

  std::vector<std::string> starts() {
    std::istringstream in(testing::read_file(dir_.path() / "starts"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Each start of the fake server writes its line when it runs, so wait for
  // a count that should be reached; counts that must stay use starts().
  size_t starts_reaching(size_t n) {
    eventually([&] { return starts().size() >= n; });
    return starts().size();
  }
  std::vector<std::string> take_lines() {
    std::lock_guard lock(m_);
    return std::exchange(lines_, {});
  }
  std::vector<std::string> crash_records() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data() / "logs", ec))
      if (e.path().extension() == ".crashraw") out.push_back(testing::read_file(e.path()));
    return out;
  }

 private:
  TempDir dir_;
  uint16_t port_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::mutex m_;
  std::vector<std::string> lines_;
  std::unique_ptr<ServerSupervisor> sup_;
};

}  // namespace quarvel::desktop::testing
