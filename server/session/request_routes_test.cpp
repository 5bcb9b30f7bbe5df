/*
 * Drives a test client with raw request texts and compares the replies that come back, so the
 * order of the gates is pinned from outside: unreadable text, a running job and a missing
 * workspace are answered before any handler runs. The gate columns are checked by their totals,
 * the replies by their text. Cases share a client where the earlier requests leave no trace, and
 * the busy test changes the job state between its requests.
 */
#include "session/request_routes.h"

#include <gtest/gtest.h>

#include "protocol/client_msg_reader.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

using testing::Client;
using testing::test_state;
using testing::types_of;

// The end of a no_workspace reply, from just after the id; a case puts the head with the id it
// expects in front. The message is written out here, so rewording kNoWorkspaceMessage alone fails
// these cases.
constexpr const char* kNoWorkspace =
    R"(,"code":"no_workspace","message":"This command acts on a workspace; open or attach to one first with open_workspace."})";

// A new kind shifts these totals if it is busy gated or works without a workspace, and they must
// then be updated. Two kinds that trade places leave both sums as they were, so the totals do not
// prove single entries.
TEST(RequestRoutes, GateColumns) {
  size_t busy = 0, without_workspace = 0;
  for (size_t i = 0; i < protocol::kClientMsgKinds; ++i) {
    busy += request_is_busy_gated(i);
    without_workspace += !request_needs_workspace(i);
  }
  EXPECT_EQ(busy, 39u);
  EXPECT_EQ(without_workspace, 30u);
  // Every kind is served; none answers not_available for want of its subsystem.
  for (size_t i = 0; i < protocol::kClientMsgKinds; ++i) EXPECT_TRUE(request_is_served(i)) << protocol::client_msg_tag(i);
}

// The id of a gate reply comes from the raw text, whether or not it was read.
TEST(RequestRoutes, GateRepliesTakeTheirIdFromTheText) {
  Client c(test_state());
  struct Case {
    const char* text;
    std::string want;
  };
  // An id is echoed when it fits 32 unsigned bits: 7 comes back, while 4294967296 (one past the
  // largest), -1 and 2.5 give null. The last two cases read well and stop at the workspace gate,
  // as this client has opened none.
  const Case cases[] = {
      {"nope", R"({"type":"error","id":null,"code":"bad_message","message":"expected ident at line 1 column 2"})"},
      {R"({"type":"frobnicate","id":7})",
       R"({"type":"error","id":7,"code":"bad_message","message":"unknown variant `frobnicate`, expected one of )"},
      {R"({"type":"frobnicate","id":4294967296})", R"({"type":"error","id":null,"code":"bad_message")"},
      {R"({"type":"frobnicate","id":-1})", R"({"type":"error","id":null,"code":"bad_message")"},
      {R"({"type":"frobnicate","id":2.5})", R"({"type":"error","id":null,"code":"bad_message")"},
      {R"({"type":"tile","id":5,"first":0,"spp":1,"width":10,"channels":[0]})",
       std::string(R"({"type":"error","id":5)") + kNoWorkspace},
      {R"({"type":"stop_capture"})", std::string(R"({"type":"error","id":null)") + kNoWorkspace},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(c.send(k.text));
    auto texts = c.take_texts();
    ASSERT_EQ(texts.size(), 1u) << k.text;
    // Compares the start of the reply, as far as the expected text goes, because the list of known
    // kinds after "expected one of" is left out.
    EXPECT_EQ(texts[0].substr(0, k.want.size()), k.want) << k.text;
  }
  ASSERT_TRUE(c.send(R"({"type":"workspace_list","id":9})"));
  EXPECT_EQ(c.take_texts(), (std::vector<std::string>{R"({"type":"workspaces","id":9,"workspaces":[]})"}));
}

TEST(RequestRoutes, BenchStepsAreNotAvailableWithoutTheProductionSwitch) {
  Client c(test_state());
  // Cleared before the requests, so a switch set in the shell that runs the tests cannot change
  // the answers.
  unsetenv("QUARVEL_PRODUCTION");
  ASSERT_TRUE(c.send(R"({"type":"set_device_serial","id":12,"serial":"a","new_serial":"b"})"));
  EXPECT_EQ(c.take_texts(), (std::vector<std::string>{
                                R"({"type":"error","id":12,"code":"not_available","message":"The request \"set_device_serial\" is one of the maker's bench steps, which this server serves only when it is started with QUARVEL_PRODUCTION=1."})"}));
  ASSERT_TRUE(c.send(R"({"type":"ftdi_reset","id":13,"serial":"a","groups":[],"held":false})"));
  EXPECT_NE(c.take_texts().at(0).find(R"("id":13,"code":"not_available")"), std::string::npos);
  // The gates come first: a workspace request without a workspace is still no_workspace.
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":3,"sample":5})"));
  EXPECT_NE(c.take_texts().at(0).find("no_workspace"), std::string::npos);
}

TEST(RequestRoutes, BusyGateWhileAnExclusiveJobRuns) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"plover"})"));
  c.take_texts();
  // Marks the job as running without starting an export, so the gate stays shut until end() is
  // called below.
  ASSERT_TRUE(c.session.workspace->begin_job("export"));
  const std::string busy =
      R"({"type":"busy","id":4,"reason":"A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything."})";
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":4,"sample":5})"));
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{busy});
  ASSERT_TRUE(c.send(R"({"type":"load_workspace","path":"/x","id":4})"));
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{busy});
  ASSERT_TRUE(c.send(R"({"type":"start_capture"})"));
  EXPECT_EQ(types_of(c.take_texts()), std::vector<std::string>{"busy"});
  ASSERT_TRUE(c.send(R"({"type":"tile","id":8,"first":0,"spp":1,"width":4,"channels":[0]})"));
  EXPECT_FALSE(c.sink.frames.back().text);  // served: a binary tile frame
  c.session.workspace->jobs().end();
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":4,"sample":5})"));
  // Marker id 1 also shows that the refused add_marker above used up no id.
  EXPECT_EQ(c.take_texts().at(0), R"({"type":"marker_added","id":4,"marker_id":1})");
}

TEST(RequestRoutes, AFailedSendEndsTheConnection) {
  Client c(test_state());
  c.sink.broken = true;
  EXPECT_FALSE(c.send("nope"));
  EXPECT_TRUE(c.send(R"({"type":"stop_capture"})") == false);
}

}  // namespace
}  // namespace quarvel::session
