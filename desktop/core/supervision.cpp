/*
 * Owns the one supervisor of the process and the thread that ticks it. Starting reads the port and
 * target files once, builds the supervisor and launches the thread; other callers share the
 * supervisor through supervisor(). Ending joins the thread but leaves the child running, and while
 * the thread runs a later tick may start a stopped server again. A lasting stop therefore needs
 * end_supervision() before stop_server().
 */
#include "desktop/core/supervision.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "desktop/core/data_dir.h"
#include "desktop/core/state_files.h"

namespace quarvel::desktop {
namespace {

struct Slot {
  std::mutex m;
  std::shared_ptr<ServerSupervisor> supervisor;
  std::jthread thread;
};

Slot& slot() {
  // Never destroyed: the thread may still run while statics are torn down.
  static Slot* s = new Slot;
  return *s;
}

void supervise_server(std::stop_token stop, std::shared_ptr<ServerSupervisor> sup) {
  std::mutex m;
  std::condition_variable_any cv;
  auto next = std::chrono::steady_clock::now() + kTickPeriod;
  while (!stop.stop_requested()) {
    {
      // Nothing notifies cv and the predicate stays false, so only the deadline or a stop request
      // ends the wait.
      std::unique_lock lock(m);
      cv.wait_until(lock, stop, next, [] { return false; });
    }
    if (stop.stop_requested()) return;
    const auto started = std::chrono::steady_clock::now();
    sup->tick();
    next = next_tick_at(started, std::chrono::steady_clock::now());
  }
}

}  // namespace

std::string server_program_path() {
  if (auto exe = executable_path(); exe && exe->has_parent_path())
    return (exe->parent_path() / "quarvel-server").string();
  return "quarvel-server";
}

void start_server_supervision(const std::optional<std::filesystem::path>& resource_folder) {
  auto& s = slot();
  std::lock_guard lock(s.m);
  // The supervisor outlives end_supervision(), so a later start does not bring the thread back.
  if (s.supervisor) return;
  const auto& dir = gui_data_dir();
  SupervisorConfig config{
      .program = server_program_path(),
      .resource_folder = resource_folder,
      .data_dir = dir,
      .port = read_server_port(dir),
      .remote = !read_state_file(dir, "server-target").empty(),
  };
  s.supervisor = std::make_shared<ServerSupervisor>(std::move(config), default_supervisor_deps(dir));
  // jthread passes its own stop token as the first argument.
  s.thread = std::jthread(supervise_server, s.supervisor);
}

std::shared_ptr<ServerSupervisor> supervisor() {
  auto& s = slot();
  std::lock_guard lock(s.m);
  return s.supervisor;
}

void stop_server() {
  if (auto sup = supervisor()) sup->stop_server();
}

void end_supervision() {
  auto& s = slot();
  std::jthread thread;
  {
    std::lock_guard lock(s.m);
    // Moved out so the join happens without the lock; a second call finds nothing to join.
    thread = std::move(s.thread);
  }
  if (thread.joinable()) {
    thread.request_stop();
    thread.join();
  }
}

}  // namespace quarvel::desktop
