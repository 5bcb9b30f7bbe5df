// Where a component runs its blocking jobs and its timers: on the server's
// runtime when it has one, else on plain threads of their own (tests, tools).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

namespace quarvel {

class Runtime;

struct RuntimeHandle {
  std::function<void(std::function<void()>)> spawn_blocking;  // the blocking pool
  std::optional<boost::asio::any_io_executor> executor;        // timers

  // The runtime's blocking pool (its jobs named `job_name`) and its executor.
  // The runtime must outlive every user of the handle.
  static RuntimeHandle of(Runtime& runtime, std::string job_name);
};

}  // namespace quarvel
