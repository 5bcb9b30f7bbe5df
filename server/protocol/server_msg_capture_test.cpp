#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

CaptureConfig defaults_filled() {
  CaptureConfig c;
  c.sample_rate = 100000000;
  c.requested_samples = 1000000;
  c.mode = "timing";
  c.operation = "capture";
  return c;
}

CaptureConfig with_trigger() {
  CaptureConfig c = defaults_filled();
  c.mode = "state";
  c.state_clock_channel = 3;
  c.state_edge = "dual";
  c.logic_levels = {3.3f};
  c.channel_thresholds = {0.1f, std::numeric_limits<float>::quiet_NaN(), 1.65f};
  c.industrial = {{true, "120ohm"}, {false, "hi-z"}};
  c.pulls = {"up", "none"};
  c.probes = {"Q711"};
  c.trigger = TriggerRequest{
      {TriggerDefDesc::Steps{{{{"0", "rise", "x"}, 1e-6, std::nullopt}, {{"1", "x", "x"}, std::nullopt, 2.5e-7}}}},
      {TriggerDefDesc::None{}},
      "a_then_b",
      0.1f,
      "weird"};
  c.trigger_count = 2;
  c.edited_channels = {0, 5};
  c.operation = "mixed";
  c.generator_samples = -1;
  c.generator_loop = true;
  c.channel_io = {"output", "open_drain", "input"};
  c.differential = {true, false};
  return c;
}

CaptureConfig with_other_triggers() {
  CaptureConfig c = defaults_filled();
  c.trigger = TriggerRequest{{TriggerDefDesc::Pulse{2, "positive", std::nullopt, std::nullopt}},
                             {TriggerDefDesc::Edge{65535, "falling"}},
                             "",
                             std::numeric_limits<float>::infinity(),
                             ""};
  return c;
}

CaptureConfig with_logic_and_ext() {
  CaptureConfig c = defaults_filled();
  c.trigger = TriggerRequest{{TriggerDefDesc::Logic{{0, 1, 2}}},
                             {TriggerDefDesc::Ext{"rising", "50ohm"}},
                             "a_or_b",
                             0.5f,
                             "normal"};
  return c;
}

CaptureConfig with_empty_steps() {
  CaptureConfig c = defaults_filled();
  c.trigger = TriggerRequest{{TriggerDefDesc::Steps{}},
                             {TriggerDefDesc::Steps{{{{"1"}, std::nullopt, std::nullopt}}}},
                             "a_or_b",
                             0.5f,
                             "normal"};
  return c;
}

TEST(ServerMsg, CaptureMessages) {
  const Golden table[] = {
      {"capture_config without a trigger", defaults_filled(),
       R"j({"type":"capture_config","sample_rate":100000000,"requested_samples":1000000,"mode":"timing","state_clock_channel":null,"state_edge":null,"logic_levels":[],"channel_thresholds":[],"industrial":[],"pulls":[],"probes":[],"trigger":null,"trigger_count":0,"edited_channels":[],"operation":"capture","generator_samples":0,"generator_loop":false,"channel_io":[],"differential":[]})j"},
      {"capture_config with steps and none", with_trigger(),
       R"j({"type":"capture_config","sample_rate":100000000,"requested_samples":1000000,"mode":"state","state_clock_channel":3,"state_edge":"dual","logic_levels":[3.3],"channel_thresholds":[0.1,null,1.65],"industrial":[{"enabled":true,"termination":"120ohm"},{"enabled":false,"termination":"hi-z"}],"pulls":["up","none"],"probes":["Q711"],"trigger":{"trig_a":{"kind":"steps","steps":[{"cells":["0","rise","x"],"t_min":1e-6,"t_max":null},{"cells":["1","x","x"],"t_min":null,"t_max":2.5e-7}]},"trig_b":{"kind":"none"},"sequence":"a_then_b","position":0.1,"mode":"weird"},"trigger_count":2,"edited_channels":[0,5],"operation":"mixed","generator_samples":-1,"generator_loop":true,"channel_io":["output","open_drain","input"],"differential":[true,false]})j"},
      {"capture_config with pulse, edge and an infinite position", with_other_triggers(),
       R"j({"type":"capture_config","sample_rate":100000000,"requested_samples":1000000,"mode":"timing","state_clock_channel":null,"state_edge":null,"logic_levels":[],"channel_thresholds":[],"industrial":[],"pulls":[],"probes":[],"trigger":{"trig_a":{"kind":"pulse","channel":2,"polarity":"positive","min_width":null,"max_width":null},"trig_b":{"kind":"edge","channel":65535,"edge":"falling"},"sequence":"","position":null,"mode":""},"trigger_count":0,"edited_channels":[],"operation":"capture","generator_samples":0,"generator_loop":false,"channel_io":[],"differential":[]})j"},
      {"capture_config with logic and ext", with_logic_and_ext(),
       R"j({"type":"capture_config","sample_rate":100000000,"requested_samples":1000000,"mode":"timing","state_clock_channel":null,"state_edge":null,"logic_levels":[],"channel_thresholds":[],"industrial":[],"pulls":[],"probes":[],"trigger":{"trig_a":{"kind":"logic","channels":[0,1,2]},"trig_b":{"kind":"ext","edge":"rising","impedance":"50ohm"},"sequence":"a_or_b","position":0.5,"mode":"normal"},"trigger_count":0,"edited_channels":[],"operation":"capture","generator_samples":0,"generator_loop":false,"channel_io":[],"differential":[]})j"},
      {"capture_config with no steps and a step without limits", with_empty_steps(),
       R"j({"type":"capture_config","sample_rate":100000000,"requested_samples":1000000,"mode":"timing","state_clock_channel":null,"state_edge":null,"logic_levels":[],"channel_thresholds":[],"industrial":[],"pulls":[],"probes":[],"trigger":{"trig_a":{"kind":"steps","steps":[]},"trig_b":{"kind":"steps","steps":[{"cells":["1"],"t_min":null,"t_max":null}]},"sequence":"a_or_b","position":0.5,"mode":"normal"},"trigger_count":0,"edited_channels":[],"operation":"capture","generator_samples":0,"generator_loop":false,"channel_io":[],"differential":[]})j"},
      {"trigger_count", TriggerCount{4294967295u}, R"j({"type":"trigger_count","count":4294967295})j"},
      {"state without detail", State{"preparing", 0, 12, std::nullopt},
       R"j({"type":"state","state":"preparing","last_sample":0,"data_gen":12})j"},
      {"state error with detail last", State{"error", -5, 3, "USB transfer failed"},
       R"j({"type":"state","state":"error","last_sample":-5,"data_gen":3,"detail":"USB transfer failed"})j"},
      {"progress", Progress{-9223372036854775807 - 1, 18446744073709551615ull},
       R"j({"type":"progress","last_sample":-9223372036854775808,"data_gen":18446744073709551615})j"},
      {"pretrig_progress", PretrigProgress{250, 1000}, R"j({"type":"pretrig_progress","ms_left":250,"ms_total":1000})j"},
      {"log", Log{"[14:05:09] capture refused: no probe"},
       R"j({"type":"log","line":"[14:05:09] capture refused: no probe"})j"},
      {"capture_refused", CaptureRefused{"Connect the probe on port B.", CaptureSubject::probes},
       R"j({"type":"capture_refused","reason":"Connect the probe on port B.","subject":"probes"})j"},
      {"capture_refused by the clock", CaptureRefused{"r", CaptureSubject::clock},
       R"j({"type":"capture_refused","reason":"r","subject":"clock"})j"},
      {"log_history after clear_log", LogHistory{}, R"j({"type":"log_history","lines":[]})j"},
      {"log_history", LogHistory{{"[10:00:00] a", "[10:00:01] b"}},
       R"j({"type":"log_history","lines":["[10:00:00] a","[10:00:01] b"]})j"},
      {"next_transition found nothing", NextTransition{17, std::nullopt},
       R"j({"type":"next_transition","id":17,"sample":null})j"},
      {"next_transition", NextTransition{18, 4096}, R"j({"type":"next_transition","id":18,"sample":4096})j"},
      {"crash_state without records", CrashState{{}, "/data/logs"},
       R"j({"type":"crash_state","crashes":[],"log_dir":"/data/logs","can_send_report":false})j"},
      {"crash_state", CrashState{{{"2026-10-03 14:05:09", "the server stopped without saying why"}}, "/data/logs", true},
       R"j({"type":"crash_state","crashes":[{"when":"2026-10-03 14:05:09","summary":"the server stopped without saying why"}],"log_dir":"/data/logs","can_send_report":true})j"},
      {"report_text", ReportText{2, "[server]\n  version   6.0.19\r\n\tend"},
       R"j({"type":"report_text","id":2,"text":"[server]\n  version   6.0.19\r\n\tend"})j"},
      {"report_sent", ReportSent{3, std::nullopt}, R"j({"type":"report_sent","id":3,"error":null})j"},
      {"report_sent failed", ReportSent{4, "network: timed out"},
       R"j({"type":"report_sent","id":4,"error":"network: timed out"})j"},
      {"proxy_state direct",
       ProxyState{ProxyMode::direct, "", 0, "", false, std::nullopt, "No proxy host set: connections go direct."},
       R"j({"type":"proxy_state","mode":"direct","host":"","port":0,"user":"","has_password":false,"effective":null,"note":"No proxy host set: connections go direct."})j"},
      {"proxy_state manual",
       ProxyState{ProxyMode::manual, "proxy.lan", 65535, "ann", true, "http://ann:***@proxy.lan:65535", std::nullopt},
       R"j({"type":"proxy_state","mode":"manual","host":"proxy.lan","port":65535,"user":"ann","has_password":true,"effective":"http://ann:***@proxy.lan:65535","note":null})j"},
      {"proxy_state system", ProxyState{ProxyMode::system, "", 0, "", false, std::nullopt, std::nullopt},
       R"j({"type":"proxy_state","mode":"system","host":"","port":0,"user":"","has_password":false,"effective":null,"note":null})j"},
  };
  expect_golden(table);
}

}  // namespace
}  // namespace quarvel
