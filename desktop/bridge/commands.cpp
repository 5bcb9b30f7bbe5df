/*
 * Answers the page's commands: gui_invoke matches the name, checks the arguments, calls the host
 * or a helper, and describes the outcome as a CommandReply. Most commands finish inside that call,
 * while the two that download or apply an update return a closure for a worker thread. Arguments
 * are checked before a command's own work starts, so a refused call changes nothing. Nothing is
 * remembered here between calls; lasting state sits behind AppHost and in QuitGuard, and the host
 * must outlive any closure handed out.
 */
#include "desktop/bridge/commands.h"

#include <sys/utsname.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <variant>

#include <boost/json/array.hpp>

#include "desktop/bridge/server_commands.h"
#include "desktop/bridge/update_commands.h"
#include "desktop/core/supervisor.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

CommandReply bad_arg(std::string_view cmd, std::string_view arg, std::string_view why) {
  return CommandReply::fail("invalid args `" + std::string(arg) + "` for command `" + std::string(cmd) +
                            "`: " + std::string(why));
}

// Reads a port argument; the error names the argument and the command.
std::variant<uint16_t, CommandReply> port_arg(std::string_view cmd, const json::object& args, std::string_view key) {
  auto it = args.find(key);
  // An explicit null counts as missing, so the page gets the same error for both.
  if (it == args.end() || it->value().is_null()) return bad_arg(cmd, key, "missing required key " + std::string(key));
  const auto& v = it->value();
  // Boost.JSON holds a number as int64, uint64 or double, so each form is range-checked before it
  // is narrowed to 16 bits. 40000 returns here; 65536 and -1 match no branch and reach the error
  // at the end.
  if (v.is_int64() && v.get_int64() >= 0 && v.get_int64() <= 65535) return static_cast<uint16_t>(v.get_int64());
  if (v.is_uint64() && v.get_uint64() <= 65535) return static_cast<uint16_t>(v.get_uint64());
  // A double must be whole: 8080.0 equals its floor and gives 8080, while 1.5 has floor 1 and is
  // refused. NaN fails the comparisons, so it never reaches the cast.
  if (v.is_double() && v.get_double() >= 0 && v.get_double() <= 65535 && std::floor(v.get_double()) == v.get_double())
    return static_cast<uint16_t>(v.get_double());
  return bad_arg(cmd, key, "expected an integer from 0 to 65535");
}

std::variant<std::string, CommandReply> string_arg(std::string_view cmd, const json::object& args,
                                                   std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->value().is_null()) return bad_arg(cmd, key, "missing required key " + std::string(key));
  if (!it->value().is_string()) return bad_arg(cmd, key, "expected a string");
  return std::string(it->value().get_string());
}

// "Debian GNU/Linux" and "12" from os-release, else the kernel's name and release.
std::pair<std::string, std::string> os_type_and_version() {
  std::ifstream in("/etc/os-release");
  std::string name, version;
  auto unquote = [](std::string s) {
    // A four-character "12" in quotes becomes substr(1, 2), which is 12. The size test keeps
    // size() - 2 from wrapping round on a lone quote.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'')) s = s.substr(1, s.size() - 2);
    return s;
  };
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 matches only at the start of the line, so PRETTY_NAME= is not taken
    // for NAME=.
    if (line.rfind("NAME=", 0) == 0) name = unquote(line.substr(5));
    else if (line.rfind("VERSION_ID=", 0) == 0) version = unquote(line.substr(11));
  }
  // The name alone decides: a file that cannot be opened leaves it empty and falls through to
  // uname, while a system that gives no VERSION_ID still answers with an empty version.
  if (!name.empty()) return {name, version};
  utsname u{};
  if (uname(&u) == 0) return {u.sysname, u.release};
  return {"Linux", ""};
}

std::optional<std::string> third_party_notices(const std::optional<fs::path>& resources) {
  if (!resources) return std::nullopt;
  const auto p = *resources / "THIRD-PARTY.txt";
  std::error_code ec;
  // With the error code, a failing lookup does not throw and counts as an absent file.
  if (!fs::exists(p, ec)) return std::nullopt;
  return p.string();
}

}  // namespace

std::string os_description(std::string_view type, std::string_view version) {
  std::string os(type);
  if (!version.empty()) {
    os += ' ';
    os += version;
  }
  return os + " (x86_64)";
}

// Gives the first argument ending in .quarv in any ASCII case, in its original spelling; the
// lowered copy serves only the comparison. Counting starts at 1 because argv[0] is the program.
std::optional<std::string> startup_file(const std::vector<std::string>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string lower = argv[i];
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.size() >= 6 && lower.compare(lower.size() - 6, 6, ".quarv") == 0) return argv[i];
  }
  return std::nullopt;
}

std::pair<int32_t, int32_t> rounded_position(std::optional<std::pair<double, double>> p) {
  if (!p) return {0, 0};
  // Casting a double outside the int32_t range is undefined, so the limits are applied first: 1e12
  // becomes 2147483647. NaN needs its own test because it would pass both limit checks and reach
  // the cast.
  auto one = [](double v) -> int32_t {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);  // halves away from zero
    if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
  };
  return {one(p->first), one(p->second)};
}

CommandReply gui_invoke(std::string_view name, const json::object& args, AppHost& host, QuitGuard& guard) {
  if (name == "quit_app") {
    // Set before exit_app, so code that reads the flag during the exit already finds it true.
    guard.confirmed.exchange(true);
    host.exit_app(0);
    return CommandReply::of(nullptr);
  }
  if (name == "free_port") {
    auto from = port_arg(name, args, "from");
    // The variant holds a reply only when the argument was refused, and that reply goes back
    // unchanged.
    if (auto* r = std::get_if<CommandReply>(&from)) return *r;
    return CommandReply::of(free_port_command(std::get<uint16_t>(from)));
  }
  if (name == "host_info") {
    auto [type, version] = os_type_and_version();
    json::object o;
    o["os"] = os_description(type, version);
    o["webview"] = host.webview_version();
    o[kFrameworkVersionKey] = host.framework_version();
    return CommandReply::of(std::move(o));
  }
  if (name == "restart_app") {
    host.stop_server();
    host.restart_app();
    return {CommandReply::Kind::NoAnswer, nullptr, {}, {}};
  }
  if (name == "update_quit") {
    host.stop_server();
    host.exit_app(0);
    return CommandReply::of(nullptr);
  }
  if (name == "server_state") return CommandReply::of(server_state_command(host.data_dir(), host.supervisor()));
  if (name == "startup_file") {
    auto f = startup_file(host.command_line());
    return CommandReply::of(f ? json::value(*f) : json::value(nullptr));
  }
  if (name == "update_apply") {
    auto path = string_arg(name, args, "path");
    if (auto* r = std::get_if<CommandReply>(&path)) return *r;
    // The closure runs after this call has returned, so it owns a copy of the path and takes
    // nothing from args. The host is held by reference.
    return CommandReply::on_worker([&host, path = std::get<std::string>(path)](std::stop_token) {
      const auto exe = host.own_executable();
      ApplyContext context{
          .install = detect_install_kind(exe),
          .executable = exe,
          .server_owned = [&host] {
            // Looked up when the callback is called, not when the context is built, so the answer
            // reflects the supervisor at that moment. Without a supervisor it is false.
            auto* sup = host.supervisor();
            return sup && sup->snapshot().owned;
          },
          .foreign_server_running = server_runs_from,
          .fault = {},
      };
      return run_update_apply(context, path, host.verified_downloads());
    });
  }
  if (name == "restart_server") {
    // Without supervision there is nothing to restart, and the page still gets null.
    if (auto* sup = host.supervisor()) restart_server_command(*sup);
    return CommandReply::of(nullptr);
  }
  if (name == "arm_quit_guard") {
    guard.armed.exchange(true);
    return CommandReply::of(nullptr);
  }
  if (name == "cursor_position") {
    auto [x, y] = rounded_position(host.pointer_position());
    return CommandReply::of(json::array{x, y});
  }
  if (name == "update_download") {
    auto url = string_arg(name, args, "url");
    if (auto* r = std::get_if<CommandReply>(&url)) return *r;
    auto sha = string_arg(name, args, "sha256");
    if (auto* r = std::get_if<CommandReply>(&sha)) return *r;
    auto cache = host.cache_folder();
    if (!cache) return CommandReply::fail("the cache folder is not known");
    DownloadRequest request{std::get<std::string>(url), std::get<std::string>(sha), *cache};
    return CommandReply::on_worker([&host, request = std::move(request)](std::stop_token stop) {
      // The download runs on a worker thread, and the sink can report from there because
      // emit_event accepts calls from any thread.
      const ProgressSink progress = [&host](const DownloadProgress& p) {
        json::object o;
        o["received"] = p.received;
        o["total"] = p.total;
        host.emit_event("update://progress", o);
      };
      return run_update_download(request, progress, host.verified_downloads(), stop);
    });
  }
  if (name == "set_server_target") {
    auto addr = string_arg(name, args, "addr");
    if (auto* r = std::get_if<CommandReply>(&addr)) return *r;
    // Both arguments are read before anything is stored, so a good address with a bad port leaves
    // the saved target as it was.
    auto port = port_arg(name, args, "localPort");
    if (auto* r = std::get_if<CommandReply>(&port)) return *r;
    set_server_target_command(host.data_dir(), host.supervisor(), std::get<std::string>(addr),
                              std::get<uint16_t>(port));
    return CommandReply::of(nullptr);
  }
  if (name == "third_party_notices") {
    auto p = third_party_notices(host.resource_folder());
    return CommandReply::of(p ? json::value(*p) : json::value(nullptr));
  }
  if (name == "update_install_kind") return CommandReply::of(install_kind_answer(detect_install_kind(host.own_executable())));
  // The value true is fixed now, but the kind tells the caller to hold it back until the button is
  // up.
  if (name == "wait_pointer_release") return {CommandReply::Kind::WhenPointerReleased, true, {}, {}};
  // Reached when no name matched exactly, case included. Unknown is a kind apart from Error, so a
  // caller can tell an unrecognised name from a command that failed.
  return {CommandReply::Kind::Unknown, nullptr, "command " + std::string(name) + " not found", {}};
}

}  // namespace quarvel::desktop
