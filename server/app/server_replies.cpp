/*
 * Turns the server state into text for clients. The message builders read the guarded fields by
 * copy or inside a callback, fill a protocol record and serialise it to JSON, converting
 * enumerations and path bytes on the way. The status report is plain text, built from the build
 * identity, the client's diagnostics and the detected devices. Proxy settings go through the
 * script library's resolver, and what comes back is what clients are shown.
 */
#include "app/server_replies.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "app/build_identity.h"
#include "app/list_routines.h"
#include "app/crash_webhook.h"
#include "core/folders.h"
#include "core/utf8_lossy.h"
#include "device/demo_model.h"
#include "protocol/server_msg.h"

namespace quarvel::app {
namespace {

quarvel::ProbeModel wire_probe(ProbeModel m) {
  switch (m) {
    case ProbeModel::q710: return quarvel::ProbeModel::Q710;
    case ProbeModel::q711: return quarvel::ProbeModel::Q711;
    case ProbeModel::q712: return quarvel::ProbeModel::Q712;
    case ProbeModel::unknown: return quarvel::ProbeModel::UNKNOWN;
  }
  // Reached only by a value outside the enumerators, which a cast can produce. The switch has no
  // default, so a compiler can still warn when a new model is not mapped.
  return quarvel::ProbeModel::UNKNOWN;
}

quarvel::ProxyMode wire_mode(ProxyMode m) {
  switch (m) {
    case ProxyMode::direct: return quarvel::ProxyMode::direct;
    case ProxyMode::system: return quarvel::ProxyMode::system;
    case ProxyMode::manual: return quarvel::ProxyMode::manual;
  }
  return quarvel::ProxyMode::system;
}

std::string local_now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  // Fills a caller-owned tm, unlike localtime, whose shared buffer another thread could overwrite
  // before it is formatted.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

const char* build_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const char* build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace

const std::vector<std::string>& demo_model_ids() {
  // Built once, on the first call, and shared by every later one; the initialisation of a local
  // static is thread-safe, so callers may hold the reference.
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const DemoModel& m : DemoModel::all()) out.emplace_back(m.id);
    return out;
  }();
  return ids;
}

std::string crash_state_message(const ServerState& state) {
  server_msg::CrashState msg;
  state.pending_crashes.with([&](const std::vector<CrashEntry>& crashes) {
    for (const auto& c : crashes) msg.crashes.push_back({c.when, c.summary});
  });
  // A native path is arbitrary bytes on Linux, while JSON text must be valid UTF-8, so invalid
  // bytes are replaced. The text sent may therefore not name the real folder exactly.
  msg.log_dir = utf8_lossy(state.logs_dir.native());
  msg.can_send_report = !crash_webhook_address().empty();
  return server_msg_to_json(msg);
}

std::string proxy_state_message(const ServerState& state) {
  // One copy serves both the resolver and the displayed fields, so a concurrent change cannot make
  // the message mix two settings.
  ProxySettings s = state.proxy.copy();
  ResolvedProxy resolved = resolve_proxy(s);
  server_msg::ProxyState msg;
  msg.mode = wire_mode(s.mode);
  msg.host = s.host;
  msg.port = s.port;
  msg.user = s.user;
  // The client learns only that a password is set. The message must never be given the password
  // itself.
  msg.has_password = !s.password.empty();
  msg.effective = std::move(resolved.effective);
  msg.note = std::move(resolved.note);
  return server_msg_to_json(msg);
}

std::string hw_devices_message(const ServerState& state, const std::vector<HwDeviceInfo>& devices,
                               std::optional<uint32_t> id) {
  server_msg::HwDevices msg;
  // Without an id the reply still carries the key, as "id":null.
  msg.id = id;
  msg.devices.reserve(devices.size());
  for (const auto& d : devices) {
    quarvel::HwDeviceInfo w{d.serial, d.description, d.model, {}, d.booting};
    for (const auto& p : d.probes) {
      // A port without a probe stays in the list as an empty entry, so a probe's index remains its
      // port's position.
      w.probes.push_back(p ? std::optional(wire_probe(*p)) : std::nullopt);
    }
    msg.devices.push_back(std::move(w));
  }
  msg.monitor_active = state.monitor_active.load();
  msg.demo = demo_model_ids();
  return server_msg_to_json(msg);
}

std::string autosave_state_message(const ServerState& state) {
  server_msg::AutosaveState msg;
  AutosaveSettings s = state.autosave.copy();
  msg.enabled = s.enabled;
  msg.interval_s = static_cast<uint32_t>(s.interval.count());
  // Shifting by 20 divides by 1 MiB and drops the remainder: 536870912 bytes give 512, and
  // anything under 1 MiB shows as 0.
  msg.max_mb = static_cast<uint32_t>(s.max_bytes >> 20);
  msg.dir = utf8_lossy(state.autosave_dir.native());
  state.recovered.with([&](const std::vector<RecoverableAutosave>& list) {
    for (const auto& a : list) msg.recovered.push_back({a.path, a.device_name, a.saved_at, a.bytes});
  });
  return server_msg_to_json(msg);
}

std::string scripts_message(const ServerState& state, std::vector<LibraryScriptInfo> scripts) {
  server_msg::Scripts msg;
  msg.scripts = std::move(scripts);
  msg.library_dir = utf8_lossy(state.library_dir.native());
  msg.library_dir_pinned = scripts_dir_pinned();
  if (state.vscode_path) msg.vscode_path = utf8_lossy(state.vscode_path->native());
  return server_msg_to_json(msg);
}

std::string status_report(const ServerState& state, const std::optional<ClientDiag>& client, std::string now) {
  if (now.empty()) now = local_now();
  std::string out;
  auto line = [&](std::string_view s) {
    out.append(s);
    out += '\n';
  };
  line(fmt::format("Quarvel v6 — crash report — {}", now));
  line("");
  line("[server]");
  // Labels are padded to ten columns so the values line up; "version" is followed by three spaces.
  line(fmt::format("  {:<10}{}", "version", kServerVersion));
  line(fmt::format("  {:<10}{} {}", "commit", kBuildCommit, kBuildDate));
  line(fmt::format("  {:<10}{}", "protocol", kProtocolVersion));
  line(fmt::format("  {:<10}{} {}", "platform", build_os(), build_arch()));
  line("");
  line("[interface]");
  if (client) {
    line(fmt::format("  {:<10}{}", "version", client->version));
    line(fmt::format("  {:<10}{} {}", "commit", client->commit, client->date));
    line(fmt::format("  {:<10}{}", "webview", client->user_agent));
  } else {
    line("  (report requested without an interface)");
  }
  line("");
  line("[devices]");
  std::vector<HwDeviceInfo> devices = state.devices.copy();
  if (devices.empty()) line("  none detected");
  for (const auto& d : devices) {
    std::string probes;
    if (!d.probes.empty()) {
      std::vector<uint8_t> codes;
      // The formatter takes raw codes, so an empty port needs a code of its own: q710, none, q712
      // become 0, 255, 2. An unknown probe is 3 and stays distinct from an empty port.
      for (const auto& p : d.probes) codes.push_back(p ? static_cast<uint8_t>(*p) : kNoProbeCode);
      probes = fmt::format(" probes {}", fmt::join(probe_code_texts(codes), " "));
    }
    line(fmt::format("  {} sn {}{}", d.description, d.serial, probes));
  }
  if (!state.monitor_active.load()) line("  ⚠ hotplug monitoring is off (FTD3XX missing?)");
  return out;
}

scriptlib::ProxySettings library_proxy(const ProxySettings& s) {
  // The fields are matched by position, so their order must follow the library's record. This copy
  // includes the password and must not be logged or sent.
  return {wire_mode(s.mode), s.host, s.port, s.user, s.password};
}

ResolvedProxy resolve_proxy(const ProxySettings& settings) {
  scriptlib::ResolvedProxy r = scriptlib::resolve_proxy(library_proxy(settings));
  // Only the display text and the note are taken over from the library's result.
  return {std::move(r.display), std::move(r.note)};
}

}  // namespace quarvel::app
