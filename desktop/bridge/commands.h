// The page's commands: names, arguments, answers. GTK-free; what needs the
// window layer comes through AppHost.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace quarvel::desktop {

class ServerSupervisor;
class VerifiedDownloads;

// What the commands need of the program around them.
class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual void exit_app(int code) = 0;
  virtual void restart_app() = 0;
  virtual std::optional<std::pair<double, double>> pointer_position() = 0;
  virtual std::string webview_version() = 0;   // "WebKitGTK 2.50.6", or empty
  virtual std::string framework_version() = 0;  // the GTK version
  virtual std::optional<std::filesystem::path> resource_folder() = 0;
  virtual std::vector<std::string> command_line() = 0;  // argv, the program first
  virtual std::filesystem::path data_dir() = 0;
  virtual ServerSupervisor* supervisor() = 0;  // null without supervision
  virtual void stop_server() = 0;
  // The program's path as it was at start (a swapped folder may have moved
  // the running file since).
  virtual std::optional<std::filesystem::path> own_executable() = 0;
  // The per-user cache folder named after the application identifier.
  virtual std::optional<std::filesystem::path> cache_folder() = 0;
  // To every page window; callable from any thread.
  virtual void emit_event(std::string_view event, const boost::json::value& payload) = 0;
  virtual VerifiedDownloads& verified_downloads() = 0;
};

// The quit guard's two flags; set once, never cleared.
struct QuitGuard {
  std::atomic<bool> armed{false};
  std::atomic<bool> confirmed{false};
};

struct CommandReply {
  // WhenPointerReleased: the value, once the left mouse button is up.
  // OnWorker: `work` runs on a worker thread and gives the answer.
  enum class Kind { Value, Error, Unknown, NoAnswer, WhenPointerReleased, OnWorker };
  Kind kind = Kind::Value;
  boost::json::value value;  // Value
  std::string error;         // Error and Unknown: the rejection text
  std::function<CommandReply(std::stop_token)> work;

  static CommandReply of(boost::json::value v) { return {Kind::Value, std::move(v), {}, {}}; }
  static CommandReply fail(std::string text) { return {Kind::Error, nullptr, std::move(text), {}}; }
  static CommandReply on_worker(std::function<CommandReply(std::stop_token)> w) {
    return {Kind::OnWorker, nullptr, {}, std::move(w)};
  }
};

// The key under which host_info carries the framework's version.
inline constexpr std::string_view kFrameworkVersionKey = "webhost";

CommandReply gui_invoke(std::string_view name, const boost::json::object& args, AppHost& host, QuitGuard& guard);

// Pieces with their own rules, exposed for their tests.
std::optional<std::string> startup_file(const std::vector<std::string>& argv);
std::pair<int32_t, int32_t> rounded_position(std::optional<std::pair<double, double>> p);
std::string os_description(std::string_view type, std::string_view version);

}  // namespace quarvel::desktop
