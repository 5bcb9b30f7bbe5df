/*
 * Checks the JSON text of the device, firmware and capability messages against fixed strings. A
 * helper fills one model's capabilities and a constant holds the list of demo names; both feed the
 * table of cases, which expect_golden receives as a whole. Refusals and missing values have rows
 * of their own beside the successful answers, so the form of null, of empty lists and of default
 * values is fixed too. Messages are filled by position, which makes the cases depend on the member
 * order of the structs.
 */
#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

// Used by the hw_devices case for a fresh connection, whose expected text repeats these names in
// this order. A change here has to be made there too.
const std::vector<std::string> DEMOS = {"plover", "curlew-1", "curlew-2", "curlew-3", "curlew-4", "heron",
                                        "heron-x", "egret",   "egret-x",  "ospreys",  "ospreym",  "ospreyl"};

// Sets most capabilities and leaves the others at their defaults, so the expected text also fixes
// those: default_state_edge comes out as "rising", and per_channel_threshold, signal_generator and
// can_ext_trig_out as false.
ModelCapabilities osprey_caps() {
  ModelCapabilities c;
  c.sample_rates = {500000000, 250000000};
  // The second depth is the largest signed 64-bit value, 2^63 - 1. It must be written as an exact
  // integer; a double would round it to 2^63.
  c.sample_depths = {1000000, 9223372036854775807};
  // The levels are floats and must be written with the shortest digits that identify the float.
  // Widened to double first, 1.8f would appear as 1.7999999523162842 instead of the expected 1.8.
  c.logic_levels = {1.8f, 3.3f};
  // In order min, max, step and the presets, each of which pairs a logic level with its threshold:
  // 3.3 with 1.65. The step of 0.05 depends on float formatting in the same way as the levels.
  c.custom_threshold = ThresholdRange{0.5f, 5.0f, 0.05f, {{3.3f, 1.65f}}};
  c.logic_level_groups = {"CH1 to CH18"};
  c.probes = {"A"};
  c.state_clock_channels = {0, 17};
  // In order channel, bus and termination.
  c.industrial_inputs = {{16, "rs485", true}};
  c.channel_pulls = true;
  c.pattern_generator = true;
  // Written as an object with first and second, not as a nested list.
  c.differential_pairs = {{0, 1}};
  // In order open_drain, pulls, input_impedance_ohm, series_ohm and series_on_input. The value is
  // optional: the unknown-device case leaves it out and expects null.
  c.channel_io = ChannelIoCaps{true, true, 1000000, 33, false};
  c.pre_trig_limit = PreTrigLimit{"ring", 268435456};
  c.trigger_engines = 2;
  c.can_ext_trig_in = true;
  // In order base_clock_hz, delta_time_bits, clk_div_bits, min_clock_hz and max_steps. Unlike
  // channel_io this is not optional, so a device without capabilities still gets the object, with
  // zeros.
  c.trig_timing = {250000000, 32, 16, 1000, 16};
  return c;
}

// The two capabilities rows belong together: the same keys must appear in the same order whether
// the model is known or not, so a reader never has to test whether a key exists. Only the values
// differ, for example an empty list, null or 0.
TEST(ServerMsg, DeviceMessages) {
  // The raw strings need the delimiter j. The probe row contains (31.5 °C) followed directly by a
  // quote, and that pair of characters would end a plain raw string early. In the hw_devices rows,
  // id is null without a request and 21 as an answer. A probe slot without a value gives null,
  // while ProbeModel::UNKNOWN gives the text "UNKNOWN", so the two stay distinct.
  const Golden table[] = {
      {"device_info of a demo",
       DeviceInfo{3, "DEMO", "curlew-1", std::nullopt,
                  {{"FPGA version", "2.1", true, false}, {"Probe A", "Q711 (31.5 °C)", std::nullopt, false},
                   {"Probe B", "N/A", false, true}}},
       R"j({"type":"device_info","id":3,"serial":"DEMO","model":"curlew-1","error":null,"rows":[{"label":"FPGA version","value":"2.1","healthy":true,"dim":false},{"label":"Probe A","value":"Q711 (31.5 °C)","healthy":null,"dim":false},{"label":"Probe B","value":"N/A","healthy":false,"dim":true}]})j"},
      {"device_info while capturing",
       DeviceInfo{4, "1005036000123", "osprey-m",
                  "The device is capturing. Reading its status means taking the link the acquisition is using, so "
                  "it can only be done once the capture has finished.",
                  {}},
       R"j({"type":"device_info","id":4,"serial":"1005036000123","model":"osprey-m","error":"The device is capturing. Reading its status means taking the link the acquisition is using, so it can only be done once the capture has finished.","rows":[]})j"},
      {"firmware_status of the automatic check",
       FirmwareStatus{0, "1004018000001", "heron", "2026.1", FirmwareState::update_available,
                      {{"fpga", "FPGA bitstream", true}, {"mcu", "Controller", false}}, std::nullopt},
       R"j({"type":"firmware_status","id":0,"serial":"1004018000001","model":"heron","release":"2026.1","state":"update_available","images":[{"kind":"fpga","label":"FPGA bitstream","up_to_date":true},{"kind":"mcu","label":"Controller","up_to_date":false}],"error":null})j"},
      {"firmware_status refused",
       FirmwareStatus{12, "", "", "", FirmwareState::unknown, {}, "This workspace has no device attached."},
       R"j({"type":"firmware_status","id":12,"serial":"","model":"","release":"","state":"unknown","images":[],"error":"This workspace has no device attached."})j"},
      {"firmware_status while capturing",
       FirmwareStatus{13, "1004018000001", "heron", "", FirmwareState::unknown, {},
                      "The device is capturing. Its firmware can only be checked once the capture has finished."},
       R"j({"type":"firmware_status","id":13,"serial":"1004018000001","model":"heron","release":"","state":"unknown","images":[],"error":"The device is capturing. Its firmware can only be checked once the capture has finished."})j"},
      {"firmware_status up to date", FirmwareStatus{1, "s", "m", "r", FirmwareState::up_to_date, {}, std::nullopt},
       R"j({"type":"firmware_status","id":1,"serial":"s","model":"m","release":"r","state":"up_to_date","images":[],"error":null})j"},
      {"firmware_progress", FirmwareProgress{"writing flash", 65536, 18446744073709551615ull},
       R"j({"type":"firmware_progress","step":"writing flash","done":65536,"total":18446744073709551615})j"},
      {"firmware_done after success", FirmwareDone{std::nullopt}, R"j({"type":"firmware_done","error":null})j"},
      {"firmware_done cancelled", FirmwareDone{"cancelled"}, R"j({"type":"firmware_done","error":"cancelled"})j"},
      {"firmware_done of a second update", FirmwareDone{"an update of this device is already running."},
       R"j({"type":"firmware_done","error":"an update of this device is already running."})j"},
      {"device_serial_set done", DeviceSerialSet{5, "1005054000777", std::nullopt},
       R"j({"type":"device_serial_set","id":5,"serial":"1005054000777","error":null})j"},
      {"device_serial_set refused",
       DeviceSerialSet{6, "9999999000001", "Serial number 9999999000001 belongs to no device family this server knows."},
       R"j({"type":"device_serial_set","id":6,"serial":"9999999000001","error":"Serial number 9999999000001 belongs to no device family this server knows."})j"},
      {"ftdi_reset_done", FtdiResetDone{7, std::nullopt}, R"j({"type":"ftdi_reset_done","id":7,"error":null})j"},
      {"device_offer", DeviceOffer{"Egret-X", "1003009000042", "Egret-X 1003009000042"},
       R"j({"type":"device_offer","captured_on":"Egret-X","serial":"1003009000042","description":"Egret-X 1003009000042"})j"},
      {"device_attached", DeviceAttached{"hw:1003009000042", "Egret-X", {{"SDA", "#00D800", "CH1"}}},
       R"j({"type":"device_attached","device":"hw:1003009000042","device_name":"Egret-X","channels":[{"name":"SDA","color":"#00D800","ch_label":"CH1"}]})j"},
      {"capabilities of a full model", Capabilities{8, "ospreys", osprey_caps(), std::nullopt},
       R"j({"type":"capabilities","id":8,"device":"ospreys","sample_rates":[500000000,250000000],"sample_depths":[1000000,9223372036854775807],"logic_levels":[1.8,3.3],"custom_threshold":{"min":0.5,"max":5.0,"step":0.05,"presets":[{"logic":3.3,"threshold":1.65}]},"logic_level_groups":["CH1 to CH18"],"probes":["A"],"state_clock_channels":[0,17],"default_state_edge":"rising","industrial_inputs":[{"channel":16,"bus":"rs485","termination":true}],"channel_pulls":true,"per_channel_threshold":false,"pattern_generator":true,"signal_generator":false,"differential_pairs":[{"first":0,"second":1}],"channel_io":{"open_drain":true,"pulls":true,"input_impedance_ohm":1000000,"series_ohm":33,"series_on_input":false},"pre_trig_limit":{"kind":"ring","samples":268435456},"trigger_engines":2,"can_ext_trig_in":true,"can_ext_trig_out":false,"trig_timing":{"base_clock_hz":250000000,"delta_time_bits":32,"clk_div_bits":16,"min_clock_hz":1000,"max_steps":16},"error":null})j"},
      {"capabilities of an unknown device", Capabilities{9, "hw:42", {}, "unknown device: hw:42"},
       R"j({"type":"capabilities","id":9,"device":"hw:42","sample_rates":[],"sample_depths":[],"logic_levels":[],"custom_threshold":null,"logic_level_groups":[],"probes":[],"state_clock_channels":[],"default_state_edge":"rising","industrial_inputs":[],"channel_pulls":false,"per_channel_threshold":false,"pattern_generator":false,"signal_generator":false,"differential_pairs":[],"channel_io":null,"pre_trig_limit":null,"trigger_engines":0,"can_ext_trig_in":false,"can_ext_trig_out":false,"trig_timing":{"base_clock_hz":0,"delta_time_bits":0,"clk_div_bits":0,"min_clock_hz":0,"max_steps":0},"error":"unknown device: hw:42"})j"},
      {"hw_devices at connection, nothing plugged in", HwDevices{std::nullopt, {}, true, DEMOS},
       R"j({"type":"hw_devices","id":null,"devices":[],"monitor_active":true,"demo":["plover","curlew-1","curlew-2","curlew-3","curlew-4","heron","heron-x","egret","egret-x","ospreys","ospreym","ospreyl"]})j"},
      {"hw_devices answering list_devices",
       HwDevices{21,
                 {{"1005036000123", "Osprey-M", "osprey-m", {ProbeModel::Q711, std::nullopt}, false},
                  {"1001004000002", "Plover", "plover", {ProbeModel::UNKNOWN, ProbeModel::Q710, ProbeModel::Q712}, true}},
                 false,
                 {"plover"}},
       R"j({"type":"hw_devices","id":21,"devices":[{"serial":"1005036000123","description":"Osprey-M","model":"osprey-m","probes":["Q711",null],"booting":false},{"serial":"1001004000002","description":"Plover","model":"plover","probes":["UNKNOWN","Q710","Q712"],"booting":true}],"monitor_active":false,"demo":["plover"]})j"},
  };
  // Receives the array itself, so a new case needs only a new row above.
  expect_golden(table);
}

}  // namespace
}  // namespace quarvel
