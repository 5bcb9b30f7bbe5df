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

std::shared_ptr<app::ServerState> state_with_library() {
  app::ServerStateInit init;
  init.workspace_id_seed = 101;
  init.autosave_dir = "/nonexistent/autosave";
  init.library_dir = QUARVEL_TEST_SCRIPTS_DIR;
  auto env = std::make_shared<WorkspaceEnvironment>();
  env->builder_engine = std::make_shared<script::ScriptBuilderEngine>();
  init.environment = std::move(env);
  return std::make_shared<app::ServerState>(std::move(init));
}

std::string ask(Client& c, const std::string& request) {
  c.take_texts();
  EXPECT_TRUE(c.send(request));
  auto texts = c.take_texts();
  EXPECT_EQ(texts.size(), 1u) << request;
  return texts.empty() ? std::string() : texts.back();
}

TEST(ScriptGui, ShowsEachPageOfAFixtureForm) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));

  const std::string first = ask(c, R"({"type":"script_gui","id":5,"file_name":"form_pages.js"})");
  EXPECT_THAT(first, HasSubstr(R"("type":"script_gui","id":5,"n_pages":2,"page":0,"items":[{"id":"ch","item_type":"ch_selector")"));
  EXPECT_THAT(first, HasSubstr(R"("item_type":"engineering_input","caption":"Bit rate")"));
  EXPECT_THAT(first, HasSubstr(R"("unit":"Hz")"));
  EXPECT_THAT(first, HasSubstr(R"("error":null,"logs":[])"));
  EXPECT_THAT(first, ::testing::Not(HasSubstr("secret")));

  // The second page is drawn after the first was checked with the values given.
  const std::string second = ask(
      c, R"({"type":"script_gui","id":6,"file_name":"form_pages.js","page":1,"values":[{"id":"rate","value":"9600"}]})");
  EXPECT_THAT(second, HasSubstr(R"("id":6,"n_pages":2,"page":1,)"));
  EXPECT_THAT(second, HasSubstr(R"("id":"secret","item_type":"hidden_int")"));
  EXPECT_THAT(second, HasSubstr(R"("value":"42")"));
  EXPECT_THAT(second, HasSubstr(R"("combo_items":["fast","slow"])"));
  EXPECT_THAT(second, HasSubstr(R"("logs":["[info] page 1 on )"));

  const std::string refused = ask(
      c, R"({"type":"script_gui","id":7,"file_name":"form_pages.js","page":1,"values":[{"id":"ch","value":"3"}]})");
  EXPECT_THAT(refused, HasSubstr(R"("page":0,)"));
  EXPECT_THAT(refused, HasSubstr(R"("error":"Channel 3 is taken.")"));
}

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
    EXPECT_THAT(text, HasSubstr(R"("id":9,"n_pages":1,"page":0,"items":[],)")) << k.file;
    EXPECT_THAT(text, HasSubstr(k.error)) << text;
    EXPECT_THAT(text, HasSubstr(R"("logs":[])")) << k.file;
  }
  // The connection serves on.
  EXPECT_THAT(ask(c, R"({"type":"script_gui","id":10,"file_name":"form_pages.js"})"), HasSubstr(R"("n_pages":2)"));
}

TEST(BuilderGui, DrawsASignalBuildersFormInTheBuilderContext) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  const std::string text = ask(c, R"({"type":"builder_gui","id":3,"file_name":"clock_builder.js"})");
  EXPECT_THAT(text, HasSubstr(R"("type":"script_gui","id":3,"n_pages":1,"page":0,"items":[{"id":"ch","item_type":"ch_selector")"));
  EXPECT_THAT(text, HasSubstr(R"("id":"period","item_type":"text_input")"));
  EXPECT_THAT(text, HasSubstr(R"("logs":["[info] max )"));
}

TEST(ScriptGui, AFormThatNeverEndsIsStoppedAndTheConnectionServesOn) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  const std::string text = ask(c, R"({"type":"script_gui","id":4,"file_name":"endless_form.js"})");
  EXPECT_THAT(text, HasSubstr(R"("id":4,"n_pages":1,"page":0,"items":[],"error":")"));
  EXPECT_THAT(ask(c, R"({"type":"script_gui","id":10,"file_name":"form_pages.js"})"), HasSubstr(R"("n_pages":2)"));
}

TEST(AddBuilder, AFixtureBuilderFillsGeneratorRows) {
  Client c(state_with_library());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"heron"})"));
  auto& ws = *c.session.workspace;
  ws.set_generation_layout(100, 1000000);
  EXPECT_EQ(ask(c, R"({"type":"add_builder","id":8,"file_name":"form_pages.js","values":[]})"),
            R"({"type":"add_builder_result","id":8,"error":"on_draw_gui_signal_builder not found","instance_name":null})");
  EXPECT_EQ(ask(c, R"({"type":"add_builder","id":9,"file_name":"clock_builder.js",)"
                   R"("values":[{"id":"ch","value":"1"},{"id":"period","value":"20"}]})"),
            R"({"type":"add_builder_result","id":9,"error":null,"instance_name":"clock_builder.js"})");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string generation;
  while (generation.find(R"("status":"built")") == std::string::npos &&
         generation.find(R"("status":"error")") == std::string::npos) {
    for (const auto& e : c.workspace_events())
      if (e.find(R"("type":"generation")") != std::string::npos) generation = e;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << generation << ws.log_lines().back();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THAT(generation, HasSubstr(R"("file_name":"clock_builder.js","name":"clock_builder.js","channels":[1])"));
  // A clock of period 20 over 100 samples: high at 0, 20, ..., low at 10, 30, ...
  auto row = *ws.generator_channel(1);
  std::vector<std::pair<uint64_t, bool>> got, want;
  TrsIter it(row->snapshot());
  while (auto t = it.next())
    if (!t->initial) got.emplace_back(t->sample, t->level);
  for (uint64_t k = 0; k < 100; k += 10) want.emplace_back(k, k % 20 == 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(row->snapshot().end_sample, 100);
}

}  // namespace
}  // namespace quarvel::session
