/*
 * Sends workspace requests as JSON texts through Client objects, each standing for one connection,
 * and checks replies, broadcast events, client counts and log lines. Clients built on the same
 * state share its workspaces, so one can attach to what another opened. take_texts gives what was
 * sent to that client directly and workspace_events what its workspace broadcast; both hand out
 * what has gathered and start afresh, so the tests empty them before the step they measure. The
 * number given to test_state is the id of the first workspace made, and later ones count up from
 * it.
 */
#include "session/workspace_requests.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "session/test_session.h"
#include "workspace/workspace_facts.h"

namespace quarvel::session {
namespace {

using testing::Client;
using testing::test_state;
using testing::types_of;

// The opening messages in their order for a workspace with no stored UI state. With one, a
// ui_state message comes in just before log_history.
const std::vector<std::string> kOpening = {"hello",      "capture_config", "decoders", "pattern_generator",
                                           "generation", "annotations",    "overlay",  "file_state",
                                           "log_history"};

TEST(WorkspaceRequests, OpenCreatesAttachShares) {
  auto state = test_state(101);
  Client a(state), b(state);
  ASSERT_TRUE(a.send(R"({"type":"open_workspace","device":"egret"})"));
  auto opening = a.take_texts();
  EXPECT_EQ(types_of(opening), kOpening);
  // rfind with position 0 matches only at the very start, so this checks a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(opening[0].rfind(R"({"type":"hello","protocol":8,"workspace_id":101,)", 0), 0u) << opening[0];
  // An id that exists wins over the device: b asks for plover too, yet gets the same hello as a,
  // who opened egret.
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":101,"device":"plover"})"));
  auto attached = b.take_texts();
  EXPECT_EQ(types_of(attached), kOpening);
  EXPECT_EQ(attached[0], opening[0]);
  ASSERT_TRUE(a.send(R"({"type":"workspace_list","id":1})"));
  auto list = a.take_texts().at(0);
  // The raw string needs the delimiter j because the text holds `)"` after "demo", which would end
  // a plain R"(...)" literal.
  EXPECT_NE(list.find(R"j("workspace_id":101,"device":"egret","device_name":"Egret (demo)")j"), std::string::npos) << list;
  EXPECT_NE(list.find(R"("clients":2,"capturing":false)"), std::string::npos) << list;

  // An unknown id with a device makes a new workspace; neither field gets workspace_closed.
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":5,"device":"plover"})"));
  EXPECT_EQ(b.take_texts().at(0).rfind(R"j({"type":"hello","protocol":8,"workspace_id":102,"device_name":"Plover (demo)")j", 0), 0u);
  EXPECT_EQ(state->workspaces.get(101)->client_count(), 1u);  // b moved on
  ASSERT_TRUE(b.send(R"({"type":"open_workspace"})"));
  EXPECT_EQ(b.take_texts(), std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":0})"});
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":77})"));
  EXPECT_EQ(b.take_texts(), std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":77})"});
  // A refused open must not cost the client the workspace it has: b stays on 102 after both
  // refusals.
  EXPECT_EQ(b.session.workspace->id, 102u);  // unchanged
  // A key that names no device is refused as an unknown id is, and changes nothing.
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","device":"nope"})"));
  EXPECT_EQ(b.take_texts(), std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":0})"});
  // The refusal repeats the id asked for, 78 here, and 0 where no attach was given. The prefix is
  // matched by case, so "HW:1" is not a hardware key.
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":78,"device":"HW:1"})"));
  EXPECT_EQ(b.take_texts(), std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":78})"});
  EXPECT_EQ(b.session.workspace->id, 102u);
  // Only 101 and 102 exist, so none of the refused requests left a workspace behind.
  EXPECT_EQ(state->workspaces.snapshot().size(), 2u);

  ASSERT_TRUE(a.send(R"({"type":"workspace_list","id":2})"));
  list = a.take_texts().at(0);
  EXPECT_LT(list.find(R"("workspace_id":101)"), list.find(R"("workspace_id":102)"));  // ascending ids
}

TEST(WorkspaceRequests, HardwareKeyWithoutKnownFamily) {
  Client c(test_state(7));
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"hw:42"})"));
  auto hello = c.take_texts().at(0);
  EXPECT_NE(hello.find(R"j("device_name":"Egret (sn 42)","sample_rate":250000000,"requested_samples":1000000,)j"),
            std::string::npos)
      << hello;
  EXPECT_EQ(device_key(*c.session.workspace), "hw:42");
  // "hw:" alone is a hardware key with an empty serial.
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"hw:"})"));
  // A refused open would have left hw:42 current, so the changed key shows that a new workspace
  // was made.
  EXPECT_EQ(device_key(*c.session.workspace), "hw:");
}

TEST(WorkspaceRequests, CloseOwnWorkspace) {
  auto state = test_state(11);
  Client a(state), b(state);
  ASSERT_TRUE(a.send(R"({"type":"open_workspace","device":"heron"})"));
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":11})"));
  // Held here so that the workspace can still be examined after the registry has dropped id 11.
  WorkspaceRef ws = a.session.workspace;
  a.take_texts();
  b.take_texts();
  // Drops the events of opening and attaching, so that what is read below comes from the close
  // alone.
  a.workspace_events();
  b.workspace_events();
  ASSERT_TRUE(a.send(R"({"type":"close_workspace","workspace_id":11})"));
  EXPECT_TRUE(a.take_texts().empty());
  EXPECT_TRUE(a.workspace_events().empty());  // the closing client is not told
  EXPECT_EQ(b.workspace_events(), std::vector<std::string>{R"({"type":"workspace_closed","workspace_id":11})"});
  EXPECT_EQ(a.session.workspace, nullptr);
  // a has let go, while b still counts although the registry no longer knows the workspace.
  EXPECT_EQ(ws->client_count(), 1u);
  EXPECT_EQ(state->workspaces.get(11), nullptr);
  ASSERT_TRUE(a.send(R"({"type":"tile","id":1,"first":0,"spp":1,"width":1,"channels":[]})"));
  EXPECT_NE(a.take_texts().at(0).find("no_workspace"), std::string::npos);
  // The closed workspace is gone for b too: no tiles, no capture.
  ASSERT_TRUE(b.send(R"({"type":"next_transition","id":3,"channel":0,"from":0,"dir":1})"));
  EXPECT_NE(b.take_texts().at(0).find(R"("id":3,"code":"no_workspace")"), std::string::npos);
  // b's session held the workspace until this request found it closed and let it go; that takes
  // the count from 1 to 0.
  EXPECT_EQ(b.session.workspace, nullptr);
  EXPECT_EQ(ws->client_count(), 0u);
  ASSERT_TRUE(b.send(R"({"type":"start_capture"})"));
  EXPECT_NE(b.take_texts().at(0).find("no_workspace"), std::string::npos);
  EXPECT_TRUE(ws->capture().closed());
  EXPECT_FALSE(ws->capture().is_capturing());
  // A closed workspace takes no new jobs either, even through a reference that is still held.
  EXPECT_FALSE(ws->begin_job("export"));
  ASSERT_TRUE(b.send(R"({"type":"close_workspace","workspace_id":999})"));  // unknown: nothing
  EXPECT_TRUE(b.take_texts().empty());
}

TEST(WorkspaceRequests, EndOfConnectionLetsGo) {
  auto state = test_state(21);
  // Held by pointer so that reset() can end the connection in the middle of the test.
  auto a = std::make_unique<Client>(state);
  ASSERT_TRUE(a->send(R"({"type":"open_workspace","device":"heron"})"));
  WorkspaceRef ws = a->session.workspace;
  EXPECT_EQ(ws->client_count(), 1u);
  a.reset();
  EXPECT_EQ(ws->client_count(), 0u);
  EXPECT_EQ(state->workspaces.get(21), ws);  // orphaned, still registered
  // A connection whose opening messages cannot be sent lets go too.
  Client b(state);
  b.sink.broken = true;
  EXPECT_FALSE(b.send(R"({"type":"open_workspace","attach":21})"));
  EXPECT_EQ(ws->client_count(), 1u);
}

// The orphan lines written while `f` runs; they go to the console too.
template <class F>
std::vector<std::string> orphan_lines_during(F&& f) {
  // Lines logged before `f` must be written out before the capture starts, or they would be
  // counted as its own.
  flush_log();
  ::testing::internal::CaptureStderr();
  f();
  // Must come before the capture is read, or lines of `f` still waiting in the log would be
  // missed.
  flush_log();
  std::vector<std::string> out;
  std::string text = ::testing::internal::GetCapturedStderr();
  // Takes the text one line at a time, from `at` to the newline at `nl`. A match beyond `nl`
  // belongs to a later line, and npos is greater than any `nl`, so both leave this line out. Text
  // after the last newline is ignored.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    if (text.find("orphaned", at) < nl) out.push_back(text.substr(at, nl - at));
  return out;
}

TEST(WorkspaceRequests, OnlyTheLastConnectionToEndLogsTheOrphanLine) {
  auto state = test_state(41);
  auto a = std::make_unique<Client>(state);
  auto b = std::make_unique<Client>(state);
  ASSERT_TRUE(a->send(R"({"type":"open_workspace","device":"plover"})"));
  ASSERT_TRUE(b->send(R"({"type":"open_workspace","attach":41})"));
  b->workspace_events();
  // The count goes from 2 to 1, so the workspace is not orphaned yet.
  EXPECT_TRUE(orphan_lines_during([&] { a.reset(); }).empty());
  // The one left still gets the workspace's events.
  ASSERT_TRUE(b->send(R"({"type":"set_ui_state","state":"{}","mark_dirty":true})"));
  // Had the end of a also stopped b from following the workspace, this event would be missing.
  EXPECT_EQ(b->workspace_events(), std::vector<std::string>{R"({"type":"file_state","path":null,"dirty":true,"legacy":false})"});
  EXPECT_EQ(orphan_lines_during([&] { b.reset(); }), std::vector<std::string>{"workspace 41 orphaned (device plover)"});
  EXPECT_NE(state->workspaces.get(41), nullptr);
}

// A failing ASSERT_TRUE inside one of the lambdas leaves only that lambda, and the checks after it
// still run.
TEST(WorkspaceRequests, MovingToAnotherWorkspaceOrphansTheFirst) {
  auto state = test_state(51);
  Client a(state), b(state);
  ASSERT_TRUE(a.send(R"({"type":"open_workspace","device":"heron"})"));
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":51})"));
  // b leaves while a stays: no line.
  EXPECT_TRUE(orphan_lines_during([&] { ASSERT_TRUE(b.send(R"({"type":"open_workspace","device":"plover"})")); }).empty());
  EXPECT_EQ(b.session.workspace->id, 52u);
  // a was the last on 51: one line, and 51 is still listed.
  EXPECT_EQ(orphan_lines_during([&] { ASSERT_TRUE(a.send(R"({"type":"open_workspace","attach":52})")); }),
            std::vector<std::string>{"workspace 51 orphaned (device heron)"});
  // Clears the opening messages of 52, so that the first text below is the list.
  a.take_texts();
  ASSERT_TRUE(a.send(R"({"type":"workspace_list","id":1})"));
  EXPECT_NE(a.take_texts().at(0).find(R"("workspace_id":51)"), std::string::npos);
  // Opening the current workspace again lets go first, then holds it again:
  // with b still there, no line.
  EXPECT_TRUE(orphan_lines_during([&] { ASSERT_TRUE(a.send(R"({"type":"open_workspace","attach":52})")); }).empty());
  // Letting go takes the count from 2 to 1 and holding again back to 2; without the first step it
  // would be 3.
  EXPECT_EQ(state->workspaces.get(52)->client_count(), 2u);
}

TEST(WorkspaceRequests, AStoredUiStateGoesToTheOtherClientsOnly) {
  auto state = test_state(61);
  Client a(state), b(state), other(state);
  ASSERT_TRUE(a.send(R"({"type":"open_workspace","device":"plover"})"));
  ASSERT_TRUE(b.send(R"({"type":"open_workspace","attach":61})"));
  // The same device but a workspace of its own, 62, to show that events follow the workspace and
  // not the device.
  ASSERT_TRUE(other.send(R"({"type":"open_workspace","device":"plover"})"));
  for (Client* c : {&a, &b, &other}) c->workspace_events();
  ASSERT_TRUE(a.send(R"({"type":"set_ui_state","state":"{\"n\":1}"})"));
  ASSERT_TRUE(b.send(R"({"type":"set_ui_state","state":"{\"n\":2}"})"));
  EXPECT_EQ(b.workspace_events(), std::vector<std::string>{R"({"type":"ui_state","state":"{\"n\":1}"})"});
  // Only the other client's state arrives, not the one a sent itself. Neither request set
  // mark_dirty, so there is no file_state event.
  EXPECT_EQ(a.workspace_events(), std::vector<std::string>{R"({"type":"ui_state","state":"{\"n\":2}"})"});
  EXPECT_TRUE(other.workspace_events().empty());
  // The last state stored wins, and it is kept as the unescaped text of the JSON string.
  EXPECT_EQ(a.session.workspace->file().ui_state(), R"({"n":2})");
}

TEST(WorkspaceRequests, DuplicateUiStateCancel) {
  auto state = test_state(31);
  Client c(state);
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"plover"})"));
  c.take_texts();
  c.workspace_events();
  ASSERT_TRUE(c.send(R"({"type":"duplicate_workspace","id":6})"));
  EXPECT_EQ(c.take_texts(), std::vector<std::string>{R"({"type":"workspace_duplicated","id":6,"workspace_id":32})"});
  ASSERT_NE(state->workspaces.get(32), nullptr);
  // The copy starts with no clients: the one who asked stays on 31 and would have to attach to 32.
  EXPECT_EQ(state->workspaces.get(32)->client_count(), 0u);
  EXPECT_EQ(c.session.workspace->id, 31u);

  ASSERT_TRUE(c.send(R"({"type":"set_ui_state","state":"{\"zoom\":3}"})"));
  // c is alone on the workspace and a ui_state event skips its sender, so nothing arrives.
  EXPECT_TRUE(c.workspace_events().empty());
  ASSERT_TRUE(c.send(R"({"type":"set_ui_state","state":"{\"zoom\":4}","mark_dirty":true})"));
  // Unlike ui_state, file_state reaches the sender as well, and only when the dirty flag changes.
  EXPECT_EQ(c.workspace_events(), std::vector<std::string>{R"({"type":"file_state","path":null,"dirty":true,"legacy":false})"});
  ASSERT_TRUE(c.send(R"({"type":"set_ui_state","state":"{}","mark_dirty":true})"));
  EXPECT_TRUE(c.workspace_events().empty());  // already dirty
  // Attaching now brings the stored UI state before the log.
  Client d(state);
  ASSERT_TRUE(d.send(R"({"type":"open_workspace","attach":31})"));
  auto opening = d.take_texts();
  // The nine messages of kOpening and the ui_state at index 8, which moves log_history to index 9.
  ASSERT_EQ(opening.size(), 10u);
  EXPECT_EQ(opening[8], R"({"type":"ui_state","state":"{}"})");

  {
    // cancel_io reaches the file job running at that moment only.
    IoTicket running = c.session.workspace->jobs().io_ticket();
    // The ticket has to be taken before the request, since a cancel reaches only a job that is
    // already running.
    ASSERT_TRUE(c.send(R"({"type":"cancel_io"})"));
    EXPECT_TRUE(running.cancelled());
  }
  EXPECT_FALSE(c.session.workspace->jobs().io_cancel_requested());
  // The export cancel still stands here, while the one for file jobs is gone once the ticket's
  // block has ended.
  EXPECT_TRUE(c.session.workspace->jobs().export_cancel_requested());
  EXPECT_TRUE(c.take_texts().empty());
}

}  // namespace
}  // namespace quarvel::session
