#include "session/opening_messages.h"

#include <gtest/gtest.h>

#include <regex>

#include "session/test_session.h"
#include "workspace/workspace_messages.h"

namespace quarvel::session {
namespace {

std::vector<std::string> type_names(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::smatch m;
    out.push_back(std::regex_search(t, m, std::regex(R"re(^\{"type":"(\w+)")re")) ? m[1].str() : t);
  }
  return out;
}

TEST(CatchUp, ServerStateFromHwDevicesOn) {
  auto state = testing::test_state();
  EXPECT_EQ(type_names(server_catch_up(*state)),
            (std::vector<std::string>{"hw_devices", "scripts", "autosave_state", "proxy_state", "crash_state"}));
  EXPECT_EQ(server_catch_up(*state).front(), opening_message(*state, 1));
}

TEST(CatchUp, WorkspaceStateIsTheAttachSnapshotWithStateForHello) {
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 7, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  ws->file().set_ui_state("{}");
  const auto texts = workspace_catch_up(*ws);
  EXPECT_EQ(type_names(texts),
            (std::vector<std::string>{"state", "capture_config", "decoders", "pattern_generator", "generation",
                                      "annotations", "overlay", "file_state", "ui_state", "log_history"}));
  EXPECT_EQ(texts.front(), R"({"type":"state","state":"idle","last_sample":0,"data_gen":0})");
  EXPECT_EQ(texts[1], capture_config_message(*ws));
}

}  // namespace
}  // namespace quarvel::session
