/*
 * Pins the exact text of the server-level replies, including key order, nulls and escaping, so a
 * change in the wire format shows up here. Each test builds a fresh state with fixed folders, sets
 * the fields it needs and compares the whole message. Where part of the text depends on the
 * environment or on proxy resolution, only the stable beginning or end is matched. The crash tests
 * change a process-wide environment variable and clear it again.
 */
#include "app/server_replies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace quarvel::app {
namespace {

ServerState make_state(std::filesystem::path logs = "/data/logs") {
  ServerStateInit init;
  init.logs_dir = std::move(logs);
  init.autosave_dir = "/data/autosave";
  init.library_dir = "/data/scripts-library-v3";
  // The returned temporary is constructed directly in the caller's variable, so the state need be
  // neither copyable nor movable.
  return ServerState(std::move(init));
}

// Both the ids and their order are expected, so adding or reordering a demo model means changing
// this list too.
constexpr const char* kDemo =
    R"("demo":["plover","curlew-1","curlew-2","curlew-3","curlew-4","heron","heron-x","egret","egret-x","ospreys","ospreym","ospreyl"])";

TEST(ServerReplies, HwDevices) {
  auto state = make_state();
  state.monitor_active = false;
  EXPECT_EQ(hw_devices_message(state, {}, std::nullopt),
            std::string(R"({"type":"hw_devices","id":null,"devices":[],"monitor_active":false,)") + kDemo + "}");
  state.monitor_active = true;
  // Covers the three kinds of port in one device: a known probe, an empty port, which becomes
  // null, and an unrecognised probe, which becomes "UNKNOWN". The quoted description checks
  // escaping.
  std::vector<HwDeviceInfo> devices = {
      {"1005036001", "Osprey-M \"lab\"", "osprey-m", {ProbeModel::q710, std::nullopt, ProbeModel::unknown}, false},
      {"2001", "Heron", "heron", {}, true},
  };
  EXPECT_EQ(hw_devices_message(state, devices, 9u),
            std::string(R"({"type":"hw_devices","id":9,"devices":[)"
                        R"({"serial":"1005036001","description":"Osprey-M \"lab\"","model":"osprey-m","probes":["Q710",null,"UNKNOWN"],"booting":false},)"
                        R"({"serial":"2001","description":"Heron","model":"heron","probes":[],"booting":true}],)"
                        R"("monitor_active":true,)") +
                kDemo + "}");
}

TEST(ServerReplies, CrashState) {
  // The byte FF can never occur in UTF-8. The message must show U+FFFD in its place, the bytes EF
  // BF BD.
  auto state = make_state("/data/l\xFFgs");
  // A value inherited from the shell would turn can_send_report to true and break the exact
  // comparison.
  unsetenv("QUARVEL_CRASH_WEBHOOK");
  EXPECT_EQ(crash_state_message(state),
            "{\"type\":\"crash_state\",\"crashes\":[],\"log_dir\":\"/data/l\xEF\xBF\xBDgs\",\"can_send_report\":false}");
  state.pending_crashes.set({{"2026-01-02 03:04:05", "the server \"froze\""}, {"", ""}});
  EXPECT_EQ(crash_state_message(state),
            "{\"type\":\"crash_state\",\"crashes\":[{\"when\":\"2026-01-02 03:04:05\",\"summary\":\"the server "
            "\\\"froze\\\"\"},{\"when\":\"\",\"summary\":\"\"}],\"log_dir\":\"/data/l\xEF\xBF\xBDgs\",\"can_send_report\":false}");
}

TEST(ServerReplies, CrashStateSaysWhetherAReportCanBeSent) {
  auto state = make_state();
  // An address of blanks counts as none, just like an empty one.
  for (const auto& [address, can] : std::vector<std::pair<const char*, bool>>{{"", false}, {"  ", false}, {"http://127.0.0.1:1/x", true}}) {
    setenv("QUARVEL_CRASH_WEBHOOK", address, 1);
    EXPECT_NE(crash_state_message(state).find(can ? "\"can_send_report\":true" : "\"can_send_report\":false"), std::string::npos)
        << address;
  }
  unsetenv("QUARVEL_CRASH_WEBHOOK");
}

TEST(ServerReplies, AutosaveState) {
  auto state = make_state();
  // The expected values are the defaults of AutosaveSettings: 300 seconds, and 536870912 bytes
  // shown as 512.
  EXPECT_EQ(autosave_state_message(state),
            R"({"type":"autosave_state","enabled":false,"interval_s":300,"max_mb":512,"dir":"/data/autosave","recovered":[]})");
  // The limit is shown in whole MiB, rounded down.
  state.autosave.set({true, std::chrono::seconds(45), (3u << 20) + 5});
  state.recovered.set({{"/data/autosave/ws-3.quarv", "Egret (demo)", "2026-01-02 03:04", 1234}});
  // The second literal uses the delimiter j because "Egret (demo)" is followed by a quote, and
  // that pair would end a plain raw string early.
  EXPECT_EQ(autosave_state_message(state),
            R"({"type":"autosave_state","enabled":true,"interval_s":45,"max_mb":3,"dir":"/data/autosave","recovered":[)"
            R"j({"path":"/data/autosave/ws-3.quarv","device_name":"Egret (demo)","saved_at":"2026-01-02 03:04","bytes":1234}]})j");
}

TEST(ServerReplies, ScriptsWithoutCatalogueOrEditor) {
  auto state = make_state();
  std::string text = scripts_message(state, {});
  // The value of library_dir_pinned does not come from the state, so the text is checked up to
  // that key and again after it.
  EXPECT_EQ(text.rfind(R"({"type":"scripts","scripts":[],"library_dir":"/data/scripts-library-v3","library_dir_pinned":)", 0), 0u)
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"vscode_path":null})")) << text;
}

TEST(ServerReplies, ProxyStateNeverCarriesThePassword) {
  auto state = make_state();
  state.proxy.set({ProxyMode::direct, "", 0, "", ""});
  EXPECT_EQ(proxy_state_message(state),
            R"({"type":"proxy_state","mode":"direct","host":"","port":0,"user":"","has_password":false,"effective":null,"note":null})");
  state.proxy.set({ProxyMode::manual, "proxy.lan", 3128, "ann", "s3cret"});
  std::string text = proxy_state_message(state);
  // The resolved proxy and its note follow this prefix and are left unchecked; the next line
  // searches the whole message, those included, for the password.
  EXPECT_EQ(text.rfind(R"({"type":"proxy_state","mode":"manual","host":"proxy.lan","port":3128,"user":"ann","has_password":true,)", 0), 0u) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST(ServerReplies, StatusReport) {
  auto state = make_state();
  state.monitor_active = false;
  std::string platform = std::string("  platform  ") +
#if defined(__linux__)
                         "linux"
#else
                         "unknown"
#endif
                         " x86_64\n";
  // The version, commit, build date and protocol number are spelled out, so changing any of these
  // constants requires an update here.
  std::string head = "Quarvel v6 — crash report — 2026-05-06 07:08:09\n\n[server]\n  version   6.0.19\n"
                     "  commit    cd25eab-dirty 2026-10-03\n  protocol  8\n" + platform + "\n[interface]\n";
  EXPECT_EQ(status_report(state, std::nullopt, "2026-05-06 07:08:09"),
            head + "  (report requested without an interface)\n\n[devices]\n  none detected\n"
                   "  ⚠ hotplug monitoring is off (FTD3XX missing?)\n");

  state.monitor_active = true;
  state.devices.set({{"1005054007", "Osprey-L", "osprey-l", {ProbeModel::q710, std::nullopt, ProbeModel::q712}, false},
                         {"2001", "Heron", "heron", {}, false}});
  ClientDiag client{"6.0.19", "abc", "2026-10-01", "WebKit/605", {"x"}};
  // The ports print as 0, a dash for the empty one, and 2; a device without ports gets no "probes"
  // part. The client's log line "x" does not appear in this section.
  EXPECT_EQ(status_report(state, client, "2026-05-06 07:08:09"),
            head + "  version   6.0.19\n  commit    abc 2026-10-01\n  webview   WebKit/605\n\n[devices]\n"
                   "  Osprey-L sn 1005054007 probes 0 — 2\n  Heron sn 2001\n");
}

TEST(ServerReplies, StatusReportDatesItselfWhenNotTold) {
  auto state = make_state();
  std::string text = status_report(state, std::nullopt);
  ASSERT_GT(text.size(), 50u);
  // Only the century is checked, since the rest of the date comes from the clock.
  EXPECT_EQ(text.rfind("Quarvel v6 — crash report — 20", 0), 0u);
}

}  // namespace
}  // namespace quarvel::app
