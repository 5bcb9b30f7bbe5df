/*
 * Drives the pattern requests as JSON text through a test client and compares the serialized
 * answers and workspace broadcasts. One test goes through requests on a workspace that has no
 * generator; the other takes a single fixture script from form to removal, with each step relying
 * on the state the previous ones left. Both go through a helper that separates what one request
 * caused from what came before it.
 */
#include "session/pattern_requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "session/test_session.h"

namespace quarvel::session {
namespace {

using ::testing::HasSubstr;
using testing::Client;

// The server state gets the test scripts directory as its library, so file names in the requests
// resolve to the fixtures there.
std::shared_ptr<app::ServerState> pattern_state() { return testing::test_state_with_library(QUARVEL_TEST_SCRIPTS_DIR); }

// The one answer of a request, and the broadcasts it made.
struct Outcome {
  // Texts sent to the requesting client itself.
  std::vector<std::string> answers;
  // Messages the workspace broadcast, in order.
  std::vector<std::string> events;
};
// Both queues are drained before sending, so leftovers of earlier requests cannot show up in the
// result. The braced return evaluates left to right: answers first, then events.
Outcome outcome_of(Client& c, const std::string& request) {
  c.take_texts();
  c.workspace_events();
  EXPECT_TRUE(c.send(request));
  return {c.take_texts(), c.workspace_events()};
}

// The broadcast of a workspace with no generator while the trigger switch is still on, as it is in
// a newly opened workspace.
constexpr const char* kEmpty = R"({"type":"pattern_generator","generator":null,"generate_on_trigger":true})";

TEST(PatternRequests, WithoutAGeneratorEachAnswersItsRefusal) {
  Client c(pattern_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"ospreys"})"));
  auto& ws = *c.session.workspace;
  // A refused update answers with add_pattern_result, since adding and updating share their answer
  // type.
  EXPECT_EQ(outcome_of(c, R"({"type":"update_pattern","id":3,"values":[]})").answers,
            (std::vector<std::string>{R"({"type":"add_pattern_result","id":3,"error":"no pattern generator attached","instance_name":null})"}));
  // The configuration is refused in the shape of a form: one page without items, and the error.
  EXPECT_EQ(outcome_of(c, R"({"type":"pattern_config","id":4})").answers,
            (std::vector<std::string>{R"({"type":"script_gui","id":4,"n_pages":1,"page":0,"items":[],"error":"no pattern generator attached","logs":[]})"}));
  // Removing nothing is no error: there is no answer, but the broadcast still goes out.
  auto removed = outcome_of(c, R"({"type":"remove_pattern"})");
  EXPECT_TRUE(removed.answers.empty());
  EXPECT_EQ(removed.events, (std::vector<std::string>{kEmpty}));
  auto trigger = outcome_of(c, R"({"type":"set_generate_on_trigger","enabled":false})");
  EXPECT_TRUE(trigger.answers.empty());
  // The first change of the workspace announces its file state.
  EXPECT_EQ(trigger.events,
            (std::vector<std::string>{R"({"type":"file_state","path":null,"dirty":true,"legacy":false})",
                                      R"({"type":"pattern_generator","generator":null,"generate_on_trigger":false})"}));
  EXPECT_TRUE(ws.file().dirty());
  EXPECT_TRUE(outcome_of(c, R"({"type":"resume_pattern"})").answers.empty());
  // Cuts off whatever the log puts ahead of the message. If the marker is absent, find gives npos
  // and substr throws, which fails the test.
  EXPECT_EQ(ws.event_log().lines().back().substr(ws.event_log().lines().back().find("pattern generator:")),
            "pattern generator: nothing to resume (no generation running)");
}

TEST(PatternRequests, AddConfigureUpdateAndRemoveAFixture) {
  Client c(pattern_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"ospreys"})"));

  // No values are sent, so this is the form as the script first shows it.
  auto form = outcome_of(c, R"({"type":"pattern_gui","id":1,"file_name":"pattern_steps.js"})");
  ASSERT_EQ(form.answers.size(), 1u);
  EXPECT_THAT(form.answers[0], HasSubstr(R"({"type":"script_gui","id":1,"n_pages":1,"page":0,"items":[{"id":"half","item_type":"text_input")"));
  EXPECT_THAT(form.answers[0], HasSubstr(R"("error":null)"));

  // Each file that must be refused, with its error as it stands inside the JSON answer; hence the
  // escaped quotes in the last one.
  struct Case {
    const char* file;
    const char* error;
  } refused[] = {
      {"pattern_no_entry.js", "pattern_no_entry.js has no pattern generator (on_pattern_generate)"},
      {"uart.js", "uart.js has no pattern generator (on_pattern_generate)"},
      {"../pattern_steps.js", R"(invalid script file name \"../pattern_steps.js\")"},
  };
  for (const auto& k : refused) {
    auto out = outcome_of(c, std::string(R"({"type":"add_pattern","id":2,"file_name":")") + k.file + R"(","values":[]})");
    EXPECT_EQ(out.answers, (std::vector<std::string>{std::string(R"({"type":"add_pattern_result","id":2,"error":")") +
                                                     k.error + R"(","instance_name":null})"}));
    // A refusal must not broadcast, because nothing was attached.
    EXPECT_TRUE(out.events.empty()) << k.file;
  }

  // The fixture builds its instance name from the value: half = 500 gives "Steps of 500".
  auto added = outcome_of(c, R"({"type":"add_pattern","id":5,"file_name":"pattern_steps.js","values":[{"id":"half","value":"500"}]})");
  EXPECT_EQ(added.answers,
            (std::vector<std::string>{R"({"type":"add_pattern_result","id":5,"error":null,"instance_name":"Steps of 500"})"}));
  // Only the last event is compared, as other broadcasts, such as the file state on a first
  // change, may come ahead of it.
  ASSERT_FALSE(added.events.empty());
  EXPECT_EQ(added.events.back(),
            R"({"type":"pattern_generator","generator":{"instance_id":1,"file_name":"pattern_steps.js","name":"Steps of 500","enabled":true,"pausable":false,"paused":false},"generate_on_trigger":true})");
  // The stored value comes back in the form: "half" now carries 500.
  auto config = outcome_of(c, R"({"type":"pattern_config","id":6})");
  ASSERT_EQ(config.answers.size(), 1u);
  EXPECT_THAT(config.answers[0], HasSubstr(R"j("id":"half","item_type":"text_input","caption":"Half period (ticks)","parent_id":"","value":"500")j"));
  EXPECT_THAT(config.answers[0], HasSubstr(R"("error":null,"logs":[])"));

  // Switched off here so that the update below can show whether the switch survives it.
  outcome_of(c, R"({"type":"set_pattern_enabled","enabled":false})");
  // A refused update changes nothing; an accepted one keeps the switch.
  auto bad = outcome_of(c, R"({"type":"update_pattern","id":7,"values":[{"id":"half","value":"0"}]})");
  // A half period of 0 is below the script's minimum of 1, so the script's own message is the
  // error.
  EXPECT_EQ(bad.answers, (std::vector<std::string>{R"({"type":"add_pattern_result","id":7,"error":"The half period must be at least 1 tick.","instance_name":null})"}));
  auto updated = outcome_of(c, R"({"type":"update_pattern","id":8,"values":[{"id":"half","value":"250"}]})");
  EXPECT_EQ(updated.answers,
            (std::vector<std::string>{R"({"type":"add_pattern_result","id":8,"error":null,"instance_name":"Steps of 250"})"}));
  ASSERT_FALSE(updated.events.empty());
  // The new name shows that the values were replaced, while "enabled":false was carried over from
  // the generator before.
  EXPECT_THAT(updated.events.back(), HasSubstr(R"("name":"Steps of 250","enabled":false)"));

  auto removed = outcome_of(c, R"({"type":"remove_pattern"})");
  EXPECT_EQ(removed.events.back(), kEmpty);
  // With the generator gone, its configuration is refused again, as on a fresh workspace.
  EXPECT_THAT(outcome_of(c, R"({"type":"pattern_config","id":9})").answers[0], HasSubstr("no pattern generator attached"));
}

}  // namespace
}  // namespace quarvel::session
