#include "session/request_routes.h"

#include <gtest/gtest.h>

#include "protocol/client_msg_reader.h"
#include "session/test_session.h"

namespace quarvel::session {
namespace {

using testing::Client;
using testing::test_state;
using testing::types_of;

constexpr const char* kNoWorkspace =
    R"(,"code":"no_workspace","message":"This command acts on a workspace; open or attach to one first with open_workspace."})";

TEST(RequestRoutes, GateColumns) {
  size_t busy = 0, without_workspace = 0;
  for (size_t i = 0; i < protocol::kClientMsgKinds; ++i) {
    busy += request_is_busy_gated(i);
    without_workspace += !request_needs_workspace(i);
  }
  EXPECT_EQ(busy, 39u);
  EXPECT_EQ(without_workspace, 30u);
  std::vector<std::string_view> served;
  for (size_t i = 0; i < protocol::kClientMsgKinds; ++i)
    if (request_is_served(i)) served.push_back(protocol::client_msg_tag(i));
  EXPECT_EQ(served, (std::vector<std::string_view>{"open_workspace", "probe_file", "load_workspace",
                                                    "save_workspace", "export_csv", "cancel_io",
                                                    "duplicate_workspace", "set_ui_state", "attach_device",
                                                    "set_autosave", "discard_autosaves", "fetch_report",
                                                    "send_report", "acknowledge_crashes", "set_proxy",
                                                    "workspace_list", "clear_log", "close_workspace", "shutdown",
                                                    "start_capture", "stop_capture", "tile", "vac_tile", "vacs",
                                                    "next_transition", "sync_scripts", "online_scripts",
                                                    "script_details", "install_scripts", "delete_scripts",
                                                    "rename_script", "duplicate_script", "import_script",
                                                    "import_script_url", "create_script", "open_script_in_editor",
                                                    "script_usage", "set_script_file_access", "set_scripts_dir",
                                                    "script_gui", "add_decoder",
                                                    "remove_decoder", "relaunch_decoder", "stop_decoder",
                                                    "decoder_config", "update_decoder",
                                                    "pattern_gui", "add_pattern", "pattern_config",
                                                    "update_pattern", "remove_pattern", "set_pattern_enabled",
                                                    "preview_pattern", "resume_pattern", "set_generate_on_trigger",
                                                    "set_generation_layout", "fill_generation_channel", "builder_gui",
                                                    "add_builder", "builder_config", "update_builder", "remove_builder",
                                                    "rebuild_builder", "detect_baud", "items", "hex_page",
                                                    "packet_page", "packet_groups", "items_page", "hex_page_merged",
                                                    "hex_find", "add_marker", "move_marker", "move_measure",
                                                    "remove_marker", "add_measure", "set_measure_kinds",
                                                    "remove_measure", "clear_measures", "clear_annotations",
                                                    "start_overlay", "discard_overlay", "apply_overlay",
                                                    "overlay_draw", "overlay_move_edge", "overlay_undo",
                                                    "overlay_redo", "transitions", "device_capabilities",
                                                    "list_devices"}));
}

// The id of a gate reply comes from the raw text, whether or not it was read.
TEST(RequestRoutes, GateRepliesTakeTheirIdFromTheText) {
  Client c(test_state());
  struct Case {
    const char* text;
    std::string want;
  };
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
    EXPECT_EQ(texts[0].substr(0, k.want.size()), k.want) << k.text;
  }
  ASSERT_TRUE(c.send(R"({"type":"workspace_list","id":9})"));
  EXPECT_EQ(c.take_texts(), (std::vector<std::string>{R"({"type":"workspaces","id":9,"workspaces":[]})"}));
}

TEST(RequestRoutes, NotAvailableKindsSayWhatIsMissing) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"set_device_serial","id":12,"serial":"a","new_serial":"b"})"));
  EXPECT_EQ(c.take_texts(), (std::vector<std::string>{
                                R"({"type":"error","id":12,"code":"not_available","message":"The request \"set_device_serial\" is not available in this build of the server."})"}));
  // The gates come first: a workspace request without a workspace is still no_workspace.
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":3,"sample":5})"));
  EXPECT_NE(c.take_texts().at(0).find("no_workspace"), std::string::npos);
}

TEST(RequestRoutes, BusyGateWhileAnExclusiveJobRuns) {
  Client c(test_state());
  ASSERT_TRUE(c.send(R"({"type":"open_workspace","device":"plover"})"));
  c.take_texts();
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
  c.session.workspace->end_job();
  ASSERT_TRUE(c.send(R"({"type":"add_marker","id":4,"sample":5})"));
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
