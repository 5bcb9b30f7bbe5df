// list_devices and device_capabilities answered from the built-in model
// table, with the detected-device list filled the way the hot-plug monitor
// fills it.
#include <gtest/gtest.h>

#include "app/detected_device.h"
#include "hw/model_table/model_table.h"
#include "hw/registry/driver_registry.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

using testing::Client;

// The environment and the driver registry get the same table object, so both resolve a serial
// against one set of models. No scan has run yet: the detected list stays as the state creates it
// until publish_scan sets it.
std::shared_ptr<app::ServerState> state_with_real_table() {
  auto env = std::make_shared<WorkspaceEnvironment>();
  auto table = std::make_shared<const hw::BuiltInModelTable>();
  env->model_table = table;
  env->drivers = std::make_shared<const hw::DriverRegistry>(table, hw::DriverLinks{});
  app::ServerStateInit init;
  init.autosave_dir = "/nonexistent/autosave";
  init.environment = env;
  return std::make_shared<app::ServerState>(std::move(init));
}

// Stands in for the hot-plug monitor: publishes what a scan found.
void publish_scan(app::ServerState& state, const std::vector<std::pair<std::string, std::string>>& found) {
  // The whole list is built first and handed over in one set call, so a reader of state.devices
  // does not meet half a scan.
  std::vector<app::HwDeviceInfo> list;
  for (const auto& [serial, description] : found)
    list.push_back(app::detected_device(state.environment->model_table.get(), serial, description));
  state.devices.set(std::move(list));
}

// Cuts the raw JSON text of one value out of a reply, without parsing it. A string keeps its
// quotes, so `{"id":3,"type":"x"}` gives `3` for id and `"x"` with quotes for type. The first
// `"key":` in the text wins at whatever depth it stands, so a key that also occurs in a nested
// object must come first at the outer level. A missing key gives `<absent>`, which no JSON value
// can equal.
std::string field(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  auto at = json.find(k);
  if (at == std::string::npos) return "<absent>";
  at += k.size();
  size_t end = at;
  int depth = 0;
  bool in_string = false;
  for (; end < json.size(); ++end) {
    const char ch = json[end];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (ch == '\\') ++end;
      else if (ch == '"') in_string = false;
    } else if (ch == '"') in_string = true;
    else if (ch == '[' || ch == '{') ++depth;
    else if (ch == ']' || ch == '}') {
      // A closing bracket at depth 0 belongs to the object around the value, which was therefore
      // its last member.
      if (depth == 0) break;
      --depth;
    } else if (ch == ',' && depth == 0) break;
  }
  return json.substr(at, end - at);
}

TEST(DeviceRequests, ListDevicesWithNothingDetected) {
  auto state = state_with_real_table();
  // Set here because the expected reply spells out monitor_active.
  state->monitor_active = false;
  Client c(state);
  ASSERT_TRUE(c.send(R"({"type":"list_devices","id":9})"));
  // The whole reply is compared, so the order of the demo names counts as well.
  EXPECT_EQ(c.take_texts(),
            std::vector<std::string>{
                R"({"type":"hw_devices","id":9,"devices":[],"monitor_active":false,"demo":["plover","curlew-1","curlew-2","curlew-3","curlew-4","heron","heron-x","egret","egret-x","ospreys","ospreym","ospreyl"]})"});
}

TEST(DeviceRequests, EveryDetectedDeviceIsListedWithItsModelAndDescribedByIt) {
  auto state = state_with_real_table();
  // Several pairs share a description: 1004250001 and 1004251002 are both "Egret" but must come
  // out as egret and egret-x. The model therefore has to be found from the serial, not from the
  // description.
  publish_scan(*state, {{"1004250001", "Egret"},
                        {"1004251002", "Egret"},
                        {"1004210003", "Heron"},
                        {"1004211004", "Heron"},
                        {"1003020AB", "Curlew-1"},
                        {"1003200CD", "Curlew-4"},
                        {"1005018S1", "Osprey-S"},
                        {"1005036M1", "Osprey-M"},
                        {"1005054L1", "Osprey-L"},
                        {"1003250P1", "Plover"},
                        {"42", "Egret"}});
  Client c(state);  // never opens a workspace
  ASSERT_TRUE(c.send(R"({"type":"list_devices","id":3})"));
  auto texts = c.take_texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(field(texts[0], "id"), "3");
  // The complete array text, since the scan in field passes over commas and brackets nested inside
  // it.
  const std::string listed = field(texts[0], "devices");
  struct Want {
    std::string serial, description, model;
    size_t probes;         // probe ports the model describes
    std::string top_rate;  // its highest sample rate
  };
  // Serial 42 is left out on purpose: it is listed too, but asking for its capabilities ends in an
  // error, which is checked last.
  const Want wants[] = {
      {"1004250001", "Egret", "egret", 0, "250000000"},       {"1004251002", "Egret", "egret-x", 0, "250000000"},
      {"1004210003", "Heron", "heron", 0, "200000000"},       {"1004211004", "Heron", "heron-x", 0, "200000000"},
      {"1003020AB", "Curlew-1", "curlew-1", 0, "25000000"},   {"1003200CD", "Curlew-4", "curlew-4", 0, "200000000"},
      {"1005018S1", "Osprey-S", "osprey-s", 2, "1000000000"}, {"1005036M1", "Osprey-M", "osprey-m", 4, "1000000000"},
      {"1005054L1", "Osprey-L", "osprey-l", 6, "1000000000"}, {"1003250P1", "Plover", "plover", 0, "250000000"},
  };
  // Entries follow the order of the scan. Each one ends in a comma, because the entry for serial
  // 42 comes after them and closes the array.
  std::string want_listed = "[";
  for (const Want& w : wants)
    want_listed += R"({"serial":")" + w.serial + R"(","description":")" + w.description + R"(","model":")" + w.model +
                   R"(","probes":[],"booting":false},)";
  // A serial of no family is listed as an Egret, yet no model describes it.
  want_listed += R"({"serial":"42","description":"Egret","model":"egret","probes":[],"booting":false}])";
  EXPECT_EQ(listed, want_listed);

  for (size_t i = 0; i < std::size(wants); ++i) {
    const Want& w = wants[i];
    // A detected device is addressed as "hw:" plus its serial. This client has no workspace open,
    // so the answer must come from the model table alone.
    ASSERT_TRUE(c.send(R"({"type":"device_capabilities","id":)" + std::to_string(100 + i) + R"(,"device":"hw:)" +
                       w.serial + R"("})"));
    auto caps = c.take_texts();
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(field(caps[0], "type"), "\"capabilities\"");
    EXPECT_EQ(field(caps[0], "error"), "null") << w.serial;
    const std::string rates = field(caps[0], "sample_rates");
    // Longer than the two characters of an empty array, so there is a first rate to cut out below.
    ASSERT_GT(rates.size(), 2u) << w.serial;
    // The substring drops the opening bracket: in `[250000000,...` the comma stands at index 10,
    // so nine characters from index 1 give 250000000. A single rate ends at the closing bracket
    // instead.
    EXPECT_EQ(rates.substr(1, rates.find_first_of(",]") - 1), w.top_rate) << w.serial;  // fastest first
    const std::string probes = field(caps[0], "probes");
    // Names are counted as commas plus one, so two probes show one comma. The empty array needs
    // its own case, as it would otherwise count as one.
    const size_t names = probes == "[]" ? 0 : static_cast<size_t>(std::count(probes.begin(), probes.end(), ',')) + 1;
    EXPECT_EQ(names, w.probes) << w.serial << " " << probes;
  }

  // The listing falls back to egret for this serial, but the capabilities request does not: it
  // names the device as unknown.
  ASSERT_TRUE(c.send(R"({"type":"device_capabilities","id":7,"device":"hw:42"})"));
  EXPECT_EQ(field(c.take_texts().at(0), "error"), "\"unknown device: hw:42\"");
}

// A bench step on a device that a workspace is updating or capturing with is
// answered with the reason and never reaches the device.
TEST(DeviceRequests, BenchStepsWaitForAWorkspaceThatDrivesTheDevice) {
  auto state = state_with_real_table();
  // With the switch off the steps would be refused for that reason, and the test would not reach
  // the check of the workspace. The variable holds for the whole process, so it is unset at the
  // end.
  setenv("QUARVEL_PRODUCTION", "1", 1);
  // The workspace goes straight into the server's table and no client opens it. The steps must
  // find it by the serial of its device, which is the one both requests name.
  auto ws = Workspace::create(state->environment, 5, HardwareDevice{"1005036M1", "Osprey-M"}, 1000000, 1000);
  state->workspaces.insert(5, ws);
  // Only the flag is raised and no update runs, so the state lasts until the test ends.
  ws->capture().set_device_updating(true);
  Client c(state);
  ASSERT_TRUE(c.send(R"({"type":"set_device_serial","id":3,"serial":"1005036M1","new_serial":"1005036M2"})"));
  // The refusal still has the form of the normal answer: the same type, the request id and the old
  // serial, with the reason in error.
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{
                                R"({"type":"device_serial_set","id":3,"serial":"1005036M1","error":"The device is being updated. Try again once the update has finished."})"});
  ASSERT_TRUE(c.send(R"({"type":"ftdi_reset","id":4,"serial":"1005036M1","groups":[0],"held":true})"));
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{
                                R"({"type":"ftdi_reset_done","id":4,"error":"The device is being updated. Try again once the update has finished."})"});
  unsetenv("QUARVEL_PRODUCTION");
  state->workspaces.remove(5);
}

TEST(DeviceRequests, WithoutAModelTableEverySerialIsListedAsAnEgret) {
  // The same serial resolves to osprey-s once a table is given, so the egret here is the fallback
  // and not a match.
  EXPECT_EQ(app::detected_device(nullptr, "1005018S1", "Osprey-S").model, "egret");
  hw::BuiltInModelTable table;
  const auto d = app::detected_device(&table, "1005018S1", "Osprey-S");
  EXPECT_EQ(d, (app::HwDeviceInfo{"1005018S1", "Osprey-S", "osprey-s", {}, false}));
}

}  // namespace
}  // namespace quarvel::session
