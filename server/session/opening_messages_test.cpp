/*
 * Checks what a connection is sent after it lost events, mostly by the order of the message types.
 * The server part needs only a test state; the workspace parts create a demo workspace without a
 * session and put in the state that should show up.
 */
#include "session/opening_messages.h"

#include <gtest/gtest.h>

#include <regex>

#include "session/test_session.h"
#include "workspace/workspace_messages.h"

namespace quarvel::session {
namespace {

std::vector<std::string> type_names(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  // The pattern is tied to the start of the text, so "type" must be the first key. A text that
  // does not match is kept whole and shows up in the failure output.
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
  // The ui_state message in the list below comes from this call; the next test leaves it out and
  // expects no such message.
  ws->file().set_ui_state("{}");
  const auto texts = workspace_catch_up(*ws);
  EXPECT_EQ(type_names(texts),
            (std::vector<std::string>{"state", "capture_config", "decoders", "pattern_generator", "generation",
                                      "annotations", "overlay", "file_state", "ui_state", "log_history"}));
  // A workspace that has captured nothing is idle, with last sample and data generation at 0.
  EXPECT_EQ(texts.front(), R"({"type":"state","state":"idle","last_sample":0,"data_gen":0})");
  EXPECT_EQ(texts[1], capture_config_message(*ws));
}

TEST(CatchUp, WorkspaceStateCarriesEachDecodersLastProgress) {
  const DemoModel* m = DemoModel::from_id("plover");
  auto ws = Workspace::create(nullptr, 7, DemoDevice{m}, m->max_sample_rate, m->max_depth);
  DecoderInstance finished, fresh;
  finished.id = 3;
  // Only this decoder gets a progress; `fresh` keeps its initial one. Both must be reported, in
  // the order of the decoders and right after the decoders message.
  finished.last_progress->set(DecodeProgressState{100, 42, 7, true});
  fresh.id = 4;
  ws->scripts().set_decoders({finished, fresh});
  const auto texts = workspace_catch_up(*ws);
  EXPECT_EQ(type_names(texts),
            (std::vector<std::string>{"state", "capture_config", "decoders", "decode_progress", "decode_progress",
                                      "pattern_generator", "generation", "annotations", "overlay", "file_state",
                                      "log_history"}));
  EXPECT_EQ(texts[3], R"({"type":"decode_progress","instance_id":3,"progress":100,"items":42,"sub_items":7,"done":true})");
  EXPECT_EQ(texts[4], R"({"type":"decode_progress","instance_id":4,"progress":0,"items":0,"sub_items":0,"done":false})");
}

}  // namespace
}  // namespace quarvel::session
