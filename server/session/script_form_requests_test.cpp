/*
 * Opens a workspace through a test client, sends form and builder requests for fixture scripts,
 * and checks the replies. A form's reply is there as soon as the request returns, but a builder's
 * run goes on in the background, so those tests poll the workspace events until a generation
 * message shows the state they wait for. Once a run is built, the generator rows are read directly
 * and compared with edges worked out from the period. Scripts that do not end are included, to
 * show that the connection and the other builders carry on.
 */
#include "session/script_form_requests.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/builder/builder_engine.h"
#include "session/test_session.h"
#include "trs/trs_iter.h"

namespace quarvel::session {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Client;

// The engine has to be put into the environment here, as these tests need builders to run and not
// just their forms to be drawn.
std::shared_ptr<app::ServerState> state_with_library() {
  auto env = std::make_shared<WorkspaceEnvironment>();
  env->builder_engine = std::make_shared<script::ScriptBuilderEngine>();
  return testing::test_state_with_library(QUARVEL_TEST_SCRIPTS_DIR, std::move(env));
}

// Drops texts that are already waiting, so the single text expected afterwards belongs to this
// request. An empty string is returned when nothing came, which lets the caller's comparison fail
// without reading past the end.
std::string ask(Client& c, const std::string& request) {
  c.take_texts();
  EXPECT_TRUE(c.send(request));
  auto texts = c.take_texts();
  EXPECT_EQ(texts.size(), 1u) << request;
  return texts.empty() ? std::string() : texts.back();
}

// Asks for the first page, then the second with a value, then the second with a value that the
// first page refuses.
TEST(ScriptGui, ShowsEachPageOfAFixtureForm) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));

  const std::string first = ask(c, R"({"type":"script_gui","id":5,"file_name":"form_pages.js"})");
  EXPECT_THAT(first, HasSubstr(R"("type":"script_gui","id":5,"n_pages":2,"page":0,"items":[{"id":"ch","item_type":"ch_selector")"));
  EXPECT_THAT(first, HasSubstr(R"("item_type":"engineering_input","caption":"Bit rate")"));
  EXPECT_THAT(first, HasSubstr(R"("unit":"Hz")"));
  EXPECT_THAT(first, HasSubstr(R"("error":null,"logs":[])"));
  // The field named secret belongs to the second page and must not leak into the first.
  EXPECT_THAT(first, ::testing::Not(HasSubstr("secret")));

  // The second page is drawn after the first was checked with the values given.
  const std::string second = ask(
      c, R"({"type":"script_gui","id":6,"file_name":"form_pages.js","page":1,"values":[{"id":"rate","value":"9600"}]})");
  EXPECT_THAT(second, HasSubstr(R"("id":6,"n_pages":2,"page":1,)"));
  EXPECT_THAT(second, HasSubstr(R"("id":"secret","item_type":"hidden_int")"));
  // The hidden field is sent with its value, so a client can hand it back with the other values.
  EXPECT_THAT(second, HasSubstr(R"("value":"42")"));
  EXPECT_THAT(second, HasSubstr(R"("combo_items":["fast","slow"])"));
  EXPECT_THAT(second, HasSubstr(R"("logs":["[info] page 1 on )"));

  const std::string refused = ask(
      c, R"({"type":"script_gui","id":7,"file_name":"form_pages.js","page":1,"values":[{"id":"ch","value":"3"}]})");
  // Page 1 was asked for, but the check of page 0 failed on channel 3, so page 0 is shown again
  // together with the script's message.
  EXPECT_THAT(refused, HasSubstr(R"("page":0,)"));
  EXPECT_THAT(refused, HasSubstr(R"("error":"Channel 3 is taken.")"));
}

// Two names with a path in them, a missing file and a script without the decoder form entry differ
// in their error text but share one shape of reply, which the loop checks first.
TEST(ScriptGui, UnreadableAndHostileScriptsFailWithOneText) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {"../form_pages.js", R"("error":"invalid script file name \"../form_pages.js\"")"},
      {"sub/x.js", R"("error":"invalid script file name \"sub/x.js\"")"},
      {"none.js", R"(none.js: No such file or directory")"},
      {"endless.js", R"("error":"on_draw_gui_decoder not found")"},
  };
  for (const auto& k : cases) {
    const std::string text =
        ask(c, std::string(R"({"type":"script_gui","id":9,"file_name":")") + k.file + R"("})");
    // A failed form still counts as one page, numbered 0, with no items.
    EXPECT_THAT(text, HasSubstr(R"("id":9,"n_pages":1,"page":0,"items":[],)")) << k.file;
    EXPECT_THAT(text, HasSubstr(k.error)) << text;
    EXPECT_THAT(text, HasSubstr(R"("logs":[])")) << k.file;
  }
  // The connection serves on.
  EXPECT_THAT(ask(c, R"({"type":"script_gui","id":10,"file_name":"form_pages.js"})"), HasSubstr(R"("n_pages":2)"));
}

// The reply has the type script_gui as well, so a client tells the two requests apart by the id it
// gave.
TEST(BuilderGui, DrawsASignalBuildersFormInTheBuilderContext) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  const std::string text = ask(c, R"({"type":"builder_gui","id":3,"file_name":"clock_builder.js"})");
  EXPECT_THAT(text, HasSubstr(R"("type":"script_gui","id":3,"n_pages":1,"page":0,"items":[{"id":"ch","item_type":"ch_selector")"));
  EXPECT_THAT(text, HasSubstr(R"("id":"period","item_type":"text_input")"));
  EXPECT_THAT(text, HasSubstr(R"("logs":["[info] max )"));
}

// The form does not return by itself, so getting a reply at all shows that it was stopped. The
// second request then shows that the next form still gets its turn.
TEST(ScriptGui, AFormThatNeverEndsIsStoppedAndTheConnectionServesOn) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  const std::string text = ask(c, R"({"type":"script_gui","id":4,"file_name":"endless_form.js"})");
  // The match ends at the opening quote of the error, which proves that there is a text without
  // fixing its wording.
  EXPECT_THAT(text, HasSubstr(R"("id":4,"n_pages":1,"page":0,"items":[],"error":")"));
  EXPECT_THAT(ask(c, R"({"type":"script_gui","id":10,"file_name":"form_pages.js"})"), HasSubstr(R"("n_pages":2)"));
}

TEST(AddBuilder, AFixtureBuilderFillsGeneratorRows) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  // 100 samples at 1 MHz, the extent that the edge counts below rest on.
  ws.set_generation_layout(100, 1000000);
  // A script without a builder entry is refused before it is attached, so it does not show up
  // among the builders later.
  EXPECT_EQ(ask(c, R"({"type":"add_builder","id":8,"file_name":"form_pages.js","values":[]})"),
            R"j({"type":"add_builder_result","id":8,"error":"form_pages.js has no signal builder (on_build_signals)","instance_name":null})j");
  EXPECT_EQ(ask(c, R"({"type":"add_builder","id":9,"file_name":"clock_builder.js",)"
                   R"("values":[{"id":"ch","value":"1"},{"id":"period","value":"20"}]})"),
            R"({"type":"add_builder_result","id":9,"error":null,"instance_name":"clock_builder.js"})");
  // A limit for the whole wait, so a run that gets stuck fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string generation;
  // Stops on an error as well as on success; a failed build then shows its message in the checks
  // below instead of using up the 30 seconds.
  while (generation.find(R"("status":"built")") == std::string::npos &&
         generation.find(R"("status":"error")") == std::string::npos) {
    for (const auto& e : c.workspace_events())
      if (e.find(R"("type":"generation")") != std::string::npos) generation = e;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << generation << ws.event_log().lines().back();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THAT(generation, HasSubstr(R"("file_name":"clock_builder.js","name":"clock_builder.js","channels":[1])"));
  // A clock of period 20 over 100 samples: high at 0, 20, ..., low at 10, 30, ...
  auto row = *ws.generation().channel(1);
  // The expected edges are k = 0, 10, ..., 90, ten in all. The level is high where k divides by
  // 20, so 0 is high, 10 is low and 20 is high again.
  std::vector<std::pair<uint64_t, bool>> got, want;
  TrsIter it(row->snapshot());
  // The row starts high at 0, then changes every 10 samples.
  while (auto t = it.next()) got.emplace_back(t->sample, t->level);
  for (uint64_t k = 0; k < 100; k += 10) want.emplace_back(k, k % 20 == 0);
  EXPECT_EQ(got, want);
  // The last edge lies at 90, yet the row reaches the full 100 samples of the layout.
  EXPECT_EQ(row->snapshot().end_sample, 100);
}

// The latest generation message once `done` holds for it.
template <class P>
std::string generation_when(Client& c, P done) {
  // Keeps the newest message across polls, so a state that arrived in an earlier batch is still
  // tested on the next round.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string generation;
  // The empty check comes first, so the predicate is not called before a generation message has
  // arrived.
  while (generation.empty() || !done(generation)) {
    for (const auto& e : c.workspace_events())
      if (e.find(R"("type":"generation")") != std::string::npos) generation = e;
    // Returns the last message behind a marker instead of failing here; the caller's matcher then
    // fails and prints what was seen.
    if (std::chrono::steady_clock::now() > deadline) return "timed out: " + generation;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return generation;
}

// The sample positions of a row's edges, without their levels. The channel must already have a
// row, since the lookup is dereferenced unchecked.
std::vector<uint64_t> row_edges(Workspace& ws, uint16_t channel) {
  std::vector<uint64_t> out;
  TrsIter it((*ws.generation().channel(channel))->snapshot());
  while (auto t = it.next()) out.push_back(t->sample);
  return out;
}

// Follows one instance through its life: refused while it does not exist, added with one set of
// values, updated with another, and read back.
TEST(UpdateBuilder, NewValuesRunTheBuilderAgainAndUnknownIdsAreRefused) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  c.take_texts();
  ASSERT_TRUE(c.send(R"({"type":"set_generation_layout","samples":100,"sample_rate":1000000})"));
  // The layout request sends no reply; its effect is seen in the stored layout and in a generation
  // event.
  EXPECT_TRUE(c.take_texts().empty());
  EXPECT_EQ(ws.generation().layout(), (std::pair<int64_t, uint64_t>{100, 1000000}));
  // The predicate accepts anything, so this takes the newest message of the first batch that has
  // one.
  EXPECT_THAT(generation_when(c, [](const std::string&) { return true; }),
              HasSubstr(R"("samples":100,"sample_rate":1000000,)"));

  // No builder has been added yet, so id 1 is unknown here; the same id is handed out to the first
  // builder below.
  EXPECT_EQ(ask(c, R"({"type":"update_builder","id":4,"instance_id":1,"values":[]})"),
            R"({"type":"add_builder_result","id":4,"error":"builder instance not found","instance_name":null})");
  EXPECT_EQ(ask(c, R"({"type":"builder_config","id":5,"instance_id":1})"),
            R"({"type":"script_gui","id":5,"n_pages":1,"page":0,"items":[],"error":"builder instance not found","logs":[]})");

  ask(c, R"({"type":"add_builder","id":6,"file_name":"clock_builder.js","values":[{"id":"ch","value":"1"},{"id":"period","value":"20"}]})");
  auto built = [](const std::string& g) { return g.find(R"("status":"built")") != std::string::npos; };
  EXPECT_THAT(generation_when(c, built), HasSubstr(R"("instance_id":1,"file_name":"clock_builder.js")"));
  // A period of 20 gives an edge every 10 samples, so 100 samples hold ten.
  EXPECT_EQ(row_edges(ws, 1).size(), 10u);

  // The new values are checked by the script's form, stored, and built.
  EXPECT_EQ(ask(c, R"({"type":"update_builder","id":7,"instance_id":1,)"
                   R"("values":[{"id":"ch","value":"2"},{"id":"period","value":"50"}]})"),
            R"({"type":"add_builder_result","id":7,"error":null,"instance_name":"clock_builder.js"})");
  // Waits for channel 2 together with the built state. Waiting for "built" alone could be
  // satisfied by a message that still describes the run on channel 1.
  const std::string after = generation_when(c, [](const std::string& g) {
    return g.find(R"("channels":[2],"status":"built")") != std::string::npos;
  });
  // Still instance 1: an update changes the builder in place and does not attach a second one.
  EXPECT_THAT(after, HasSubstr(R"("builders":[{"instance_id":1,)"));
  // A period of 50 flips the level every 25 samples, which gives 0, 25, 50 and 75 within the 100.
  EXPECT_EQ(row_edges(ws, 2), (std::vector<uint64_t>{0, 25, 50, 75}));
  EXPECT_EQ(row_edges(ws, 1).size(), 10u);  // the row the earlier run wrote stays
  // The stored form now carries the new period, so a client that reopens the form starts from 50
  // and not from 20.
  EXPECT_THAT(ask(c, R"({"type":"builder_config","id":8,"instance_id":1})"), HasSubstr(R"("value":"50")"));
}

// The two steps judge the script differently. Adding it succeeds because the entry's name occurs
// in the text, and the run then fails because no such function can be called.
TEST(AddBuilder, TheEntryIsLookedForInTheTextAndTheHeaderNamesTheInstance) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  c.session.workspace->set_generation_layout(100, 1000000);
  EXPECT_EQ(ask(c, R"({"type":"add_builder","id":3,"file_name":"comment_builder.js","values":[]})"),
            R"({"type":"add_builder_result","id":3,"error":null,"instance_name":"Comment builder"})");
  // The instance stays listed with its error and without channels, so the failure is seen in the
  // generation message and not in the reply to add_builder.
  EXPECT_THAT(generation_when(c, [](const std::string& g) { return g.find(R"("status":"error")") != std::string::npos; }),
              HasSubstr(R"("name":"Comment builder","channels":[],"status":"error","error":"on_build_signals not found")"));
}

// The endless builder is added first, so the second one has to build while the first is still
// running.
TEST(AddBuilder, ABuilderThatNeverEndsIsStoppedByItsRemovalAndTheOthersBuild) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  ws.set_generation_layout(100, 1000000);
  ask(c, R"({"type":"add_builder","id":3,"file_name":"endless_builder.js","values":[]})");
  ask(c, R"({"type":"add_builder","id":4,"file_name":"clock_builder.js","values":[{"id":"ch","value":"0"}]})");
  // When some builder reports built, the first must still be building, and the whole entry of
  // instance 1 is matched to show it.
  EXPECT_THAT(generation_when(c, [](const std::string& g) { return g.find(R"("status":"built")") != std::string::npos; }),
              HasSubstr(R"("instance_id":1,"file_name":"endless_builder.js","name":"endless_builder.js","channels":[],"status":"building")"));
  c.take_texts();
  ASSERT_TRUE(c.send(R"({"type":"remove_builder","instance_id":1})"));
  // Waits until the script's name is gone from the message; the list must then begin with instance
  // 2, which keeps its id after the removal.
  EXPECT_THAT(generation_when(c, [](const std::string& g) { return g.find("endless") == std::string::npos; }),
              HasSubstr(R"("builders":[{"instance_id":2,)"));
  // The stopped run ends: the workspace's work all leaves.
  ws.close();
  // Closing the gate succeeds when the work under it has left within 30 seconds, so a run that
  // ignored its removal would fail here.
  EXPECT_TRUE(ws.gate().close(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace quarvel::session
