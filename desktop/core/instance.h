// One running program per data folder. The first start holds a lock in the
// data folder and listens on a local socket beside it; a later start with
// the same folder finds the lock held, asks the running one to bring its
// window to the front (handing it a workspace file named on the command
// line) and ends, so two windows never share, and stop, one server.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace quarvel::desktop {

class InstanceLock {
 public:
  enum class Outcome { Acquired, HeldElsewhere, Unavailable };
  struct Result;

  // Takes the lock of `data_dir`, creating the folder when missing.
  // Unavailable (with a reason) when the folder or its lock file cannot be
  // made, as on a read-only medium.
  static Result acquire(const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  InstanceLock& operator=(InstanceLock&& o) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { release(); }

  // Lets a new start take the folder (a restart hands it on).
  void release();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct InstanceLock::Result {
  Outcome outcome;
  std::optional<InstanceLock> lock;  // set when Acquired
  std::string reason;                // set when Unavailable
};

// The socket the running program listens on, in the data folder; none when
// that path is too long for a local socket.
std::optional<std::filesystem::path> instance_socket_path(const std::filesystem::path& data_dir);

// What a later start asks of the running program.
struct InstanceRequest {
  std::optional<std::string> file;  // absolute path of a workspace file to open
};

// Asks the program listening at `socket`, retrying until `bound` (it may be
// starting). True once it has answered.
bool ask_running_instance(const std::filesystem::path& socket, const InstanceRequest& request,
                          std::chrono::milliseconds bound);

// Listens at the socket on its own thread and hands each request to
// `on_request` on that thread. A stale socket file is replaced.
class InstanceService {
 public:
  using Handler = std::function<void(InstanceRequest)>;
  InstanceService(const std::filesystem::path& socket, Handler on_request);
  ~InstanceService();
  InstanceService(const InstanceService&) = delete;
  InstanceService& operator=(const InstanceService&) = delete;

  // Empty when listening; else why not.
  const std::string& error() const { return error_; }

 private:
  void serve(std::stop_token stop);

  std::filesystem::path path_;
  Handler on_request_;
  int fd_ = -1;
  std::string error_;
  std::jthread thread_;
};

}  // namespace quarvel::desktop
