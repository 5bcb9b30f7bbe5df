#include "app/server_replies.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "app/build_identity.h"
#include "app/list_routines.h"
#include "app/stand_in_messages.h"
#include "app/utf8_lossy.h"

namespace quarvel::app {
namespace {

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    append_json_string(out, *v);
  } else {
    out += "null";
  }
}

const char* proxy_mode_text(ProxyMode m) {
  switch (m) {
    case ProxyMode::direct: return "direct";
    case ProxyMode::system: return "system";
    case ProxyMode::manual: return "manual";
  }
  return "system";
}

const char* probe_model_text(ProbeModel m) {
  switch (m) {
    case ProbeModel::q710: return "Q710";
    case ProbeModel::q711: return "Q711";
    case ProbeModel::q712: return "Q712";
    case ProbeModel::unknown: return "UNKNOWN";
  }
  return "UNKNOWN";
}

std::string local_now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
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
  static const std::vector<std::string> ids = {"plover", "curlew-1", "curlew-2", "curlew-3", "curlew-4", "heron",
                                               "heron-x", "egret",   "egret-x",  "ospreys",  "ospreym",  "ospreyl"};
  return ids;
}

std::string crash_state_message(const ServerState& state) {
  // The list's lock is held until the text is written.
  return state.pending_crashes.with([&](const std::vector<CrashEntry>& crashes) {
    std::string out = R"({"type":"crash_state","crashes":[)";
    for (size_t i = 0; i < crashes.size(); ++i) {
      if (i) out += ',';
      out += R"({"when":)";
      append_json_string(out, crashes[i].when);
      out += R"(,"summary":)";
      append_json_string(out, crashes[i].summary);
      out += '}';
    }
    out += R"(],"log_dir":)";
    append_json_string(out, utf8_lossy(state.logs_dir.native()));
    out += '}';
    return out;
  });
}

std::string proxy_state_message(const ServerState& state) {
  ProxySettings s = state.proxy.copy();
  ResolvedProxy resolved = resolve_proxy(s);
  std::string out = R"({"type":"proxy_state","mode":)";
  append_json_string(out, proxy_mode_text(s.mode));
  out += R"(,"host":)";
  append_json_string(out, s.host);
  out += fmt::format(R"(,"port":{},"user":)", s.port);
  append_json_string(out, s.user);
  out += fmt::format(R"(,"has_password":{},"effective":)", s.password.empty() ? "false" : "true");
  append_optional(out, resolved.effective);
  out += R"(,"note":)";
  append_optional(out, resolved.note);
  out += '}';
  return out;
}

std::string hw_devices_message(const ServerState& state, const std::vector<HwDeviceInfo>& devices,
                               std::optional<uint32_t> id) {
  std::string out = R"({"type":"hw_devices","id":)";
  out += id ? std::to_string(*id) : "null";
  out += R"(,"devices":[)";
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    if (i) out += ',';
    out += R"({"serial":)";
    append_json_string(out, d.serial);
    out += R"(,"description":)";
    append_json_string(out, d.description);
    out += R"(,"model":)";
    append_json_string(out, d.model);
    out += R"(,"probes":[)";
    for (size_t k = 0; k < d.probes.size(); ++k) {
      if (k) out += ',';
      if (d.probes[k]) {
        append_json_string(out, probe_model_text(*d.probes[k]));
      } else {
        out += "null";
      }
    }
    out += fmt::format(R"(],"booting":{}}})", d.booting ? "true" : "false");
  }
  out += fmt::format(R"(],"monitor_active":{},"demo":[)", state.monitor_active.load() ? "true" : "false");
  const auto& demo = demo_model_ids();
  for (size_t i = 0; i < demo.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, demo[i]);
  }
  out += "]}";
  return out;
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
      for (const auto& p : d.probes) codes.push_back(p ? static_cast<uint8_t>(*p) : kNoProbeCode);
      probes = fmt::format(" probes {}", fmt::join(probe_code_texts(codes), " "));
    }
    line(fmt::format("  {} sn {}{}", d.description, d.serial, probes));
  }
  if (!state.monitor_active.load()) line("  ⚠ hotplug monitoring is off (FTD3XX missing?)");
  return out;
}

ResolvedProxy resolve_proxy(const ProxySettings& settings) {
  if (settings.mode == ProxyMode::direct) return {};
  return {std::nullopt, "This build makes no downloads yet, so no proxy is used."};
}

}  // namespace quarvel::app
