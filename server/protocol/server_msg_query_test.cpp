/*
 * Pins the exact JSON text of the messages that answer queries about packets, rows, bytes and baud
 * rates, and of those that carry markers, measures and the overlay. The first test pairs
 * hand-built messages with literal texts in a table and hands it to expect_golden, so key order,
 * number format and null handling are part of the contract. The second calls server_msg_to_json
 * itself and searches the result for the texts of eighteen measure kinds. The tests share no
 * state.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

TEST(ServerMsg, QueryAndAnnotationMessages) {
  // Filled by position, so a field inserted in MeasureInfo shifts the values after it. The results
  // cover three number forms: 1000.0 keeps its ".0", NaN becomes null because JSON has no such
  // number, and 2.5e-7 stays in exponent form. marker_a is the largest unsigned 32-bit value and
  // must not come out as -1.
  const MeasureInfo measure{1,
                            "pulse",
                            3,
                            true,
                            4294967295u,
                            3,
                            {MeasureKind::freq_avg, MeasureKind::duty_min, MeasureKind::low_avg},
                            4,
                            6,
                            false,
                            {{MeasureKind::freq_avg, 1000.0},
                             {MeasureKind::duty_min, std::numeric_limits<double>::quiet_NaN()},
                             {MeasureKind::low_avg, 2.5e-7}}};
  // A row holds a label, a message and its expected text. 1e8 / 867 is a floating-point division
  // expected with the digits 115340.25374855824, and 115200 gains a ".0". The rows also fix that
  // data is passed on as given: a packet may start at 20 and end at 15, samples may be negative,
  // and overlay channel 2 stays ahead of channel 0.
  const Golden table[] = {
      {"baud_detect on a missing channel", BaudDetect{1, 0, 0},
       R"j({"type":"baud_detect","id":1,"real":0.0,"nearest":0.0})j"},
      {"baud_detect", BaudDetect{2, 1e8 / 867, 115200},
       R"j({"type":"baud_detect","id":2,"real":115340.25374855824,"nearest":115200.0})j"},
      {"packets past the end", Packets{3, 5, {}}, R"j({"type":"packets","id":3,"total":5,"packets":[]})j"},
      {"packets",
       Packets{4, 2, {{1, true, 0, 10, 90, "Addr", "0x50 W", "#E6E600", ""}, {1, false, 0, 20, 15, "Data", "", "", "#FF"}}},
       R"j({"type":"packets","id":4,"total":2,"packets":[{"instance_id":1,"root":true,"channel":0,"start":10,"end":90,"title":"Addr","content":"0x50 W","title_bg":"#E6E600","content_bg":""},{"instance_id":1,"root":false,"channel":0,"start":20,"end":15,"title":"Data","content":"","title_bg":"","content_bg":"#FF"}]})j"},
      {"packet_groups", PacketGroups{5, 4, {{1, 10, 3}}},
       R"j({"type":"packet_groups","id":5,"total":4,"groups":[{"instance_id":1,"start":10,"children":3}]})j"},
      {"item_rows", ItemRows{6, 7, {{2, 1, -3, 4, "", 0}, {2, 1, 5, 9, "START", 3}}},
       R"j({"type":"item_rows","id":6,"total":7,"items":[{"instance_id":2,"channel":1,"start":-3,"end":4,"content":"","emphasis":0},{"instance_id":2,"channel":1,"start":5,"end":9,"content":"START","emphasis":3}]})j"},
      {"hex_rows", HexRows{7, 1, {{0, 100, 180, 255}}},
       R"j({"type":"hex_rows","id":7,"total":1,"bytes":[{"channel":0,"start":100,"end":180,"byte":255}]})j"},
      {"hex_match with nothing found", HexMatch{8, std::nullopt, 0, 0},
       R"j({"type":"hex_match","id":8,"index":null,"ordinal":0,"count":0})j"},
      {"hex_match", HexMatch{9, 4096, 2, 3}, R"j({"type":"hex_match","id":9,"index":4096,"ordinal":2,"count":3})j"},
      {"marker_added", MarkerAdded{10, 3}, R"j({"type":"marker_added","id":10,"marker_id":3})j"},
      {"measure_added", MeasureAdded{11, 1}, R"j({"type":"measure_added","id":11,"measure_id":1})j"},
      {"annotations without any", Annotations{}, R"j({"type":"annotations","markers":[],"measures":[]})j"},
      {"annotations", Annotations{{{4294967295u, "T", 5000, true}, {3, "M3", 0, false}}, {measure}},
       R"j({"type":"annotations","markers":[{"id":4294967295,"label":"T","sample":5000,"trigger":true},{"id":3,"label":"M3","sample":0,"trigger":false}],"measures":[{"id":1,"kind":"pulse","channel":3,"generator":true,"marker_a":4294967295,"marker_b":3,"kinds":["freq_avg","duty_min","low_avg"],"time_precision":4,"freq_precision":6,"computing":false,"results":[{"kind":"freq_avg","value":1000.0},{"kind":"duty_min","value":null},{"kind":"low_avg","value":2.5e-7}]}]})j"},
      {"overlay while none is drawn", Overlay{}, R"j({"type":"overlay","active":false,"can_undo":false,"can_redo":false,"channels":[]})j"},
      {"overlay",
       Overlay{true, true, false,
               {{2, {{100, OverlayLevel::high}, {200, OverlayLevel::low}}, false}, {0, {{-1, OverlayLevel::clear}}, true}}},
       R"j({"type":"overlay","active":true,"can_undo":true,"can_redo":false,"channels":[{"channel":2,"edges":[{"sample":100,"level":"high"},{"sample":200,"level":"low"}],"generator":false},{"channel":0,"edges":[{"sample":-1,"level":"clear"}],"generator":true}]})j"},
  };
  expect_golden(table);
}

// Every quantity name has its own text.
TEST(ServerMsg, MeasureKindTexts) {
  // The position of a text is the numeric value of its enumerator: "freq_avg" stands at index 3,
  // so static_cast<MeasureKind>(3) must be written that way. Reordering just the enum or just this
  // array breaks the test.
  const char* texts[] = {"time_total",   "time_high",     "time_low",   "freq_avg",    "freq_min",     "freq_max",
                         "duty_avg",     "duty_min",      "duty_max",   "edges",       "rising_edges", "falling_edges",
                         "high_longest", "high_shortest", "high_avg",   "low_longest", "low_shortest", "low_avg"};
  MeasureInfo m;
  for (int i = 0; i < 18; ++i) m.kinds.push_back(static_cast<MeasureKind>(i));
  std::string expected = "\"kinds\":[";
  // The comma goes in front of entries after the first, giving "kinds":["time_total","time_high"
  // and so on. The std::string wrapper is needed because two character pointers cannot be added.
  for (int i = 0; i < 18; ++i) expected += std::string(i ? "," : "") + "\"" + texts[i] + "\"";
  expected += "]";
  std::string text = server_msg_to_json(server_msg::Annotations{{}, {m}});
  // The closing bracket in the searched text makes the match cover the list to its end, while the
  // other default fields of the message stay out of the comparison.
  EXPECT_NE(text.find(expected), std::string::npos) << text;
}

}  // namespace
}  // namespace quarvel
