#include "workspace/ws_messages.h"

#include <gtest/gtest.h>

#include "workspace/json_text.h"

namespace quarvel {
namespace {

TEST(WsMessages, Texts) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {state_message("done", 100, 3), R"({"type":"state","state":"done","last_sample":100,"data_gen":3})"},
      {state_message("recovering", 0, 1, std::string("2/3")),
       R"({"type":"state","state":"recovering","last_sample":0,"data_gen":1,"detail":"2/3"})"},
      {progress_message(-1, 18446744073709551615ull),
       R"({"type":"progress","last_sample":-1,"data_gen":18446744073709551615})"},
      {pretrig_progress_message(5, 10), R"({"type":"pretrig_progress","ms_left":5,"ms_total":10})"},
      {trigger_count_message(2), R"({"type":"trigger_count","count":2})"},
      {capture_refused_message("No \"probe\"\n", CaptureSubject::probes),
       R"({"type":"capture_refused","reason":"No \"probe\"\n","subject":"probes"})"},
      {capture_refused_message("x", CaptureSubject::clock), R"({"type":"capture_refused","reason":"x","subject":"clock"})"},
      {log_message("[10:00:00] a\\b\x01\xC2\xBD"), "{\"type\":\"log\",\"line\":\"[10:00:00] a\\\\b\\u0001\xC2\xBD\"}"},
      {log_history_message({}), R"({"type":"log_history","lines":[]})"},
      {log_history_message({"a", "b"}), R"({"type":"log_history","lines":["a","b"]})"},
      {workspace_closed_message(7), R"({"type":"workspace_closed","workspace_id":7})"},
      {file_state_message(std::nullopt, true, false), R"({"type":"file_state","path":null,"dirty":true,"legacy":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WsMessages, Reals) {
  struct Case {
    float f;
    const char* want;
  };
  for (auto [f, want] : {Case{1.65f, "1.65"}, Case{3.3f, "3.3"}, Case{0.0f, "0.0"}, Case{2.0f, "2.0"},
                         Case{-1.5f, "-1.5"}}) {
    std::string out;
    ws_json::append_float(out, f);
    EXPECT_EQ(out, want);
  }
  std::string d;
  ws_json::append_double(d, 1e-6);
  EXPECT_EQ(d, "1e-06");
}

}  // namespace
}  // namespace quarvel
