/*
 * Pins the exact text written for server messages. One test builds a default message of each
 * variant alternative and compares the start of its text with the tag at the same index of the
 * table. Another writes two messages into one string, and the last compares whole messages with
 * golden texts. Table and variant are joined only by index, so their orders must change together.
 */
#include "protocol/server_msg.h"

#include <array>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

// The tags in the enumeration's declared order.
constexpr std::array<std::string_view, 63> TAGS = {
    "server_info",     "hello",           "file_info",        "device_info",
    "firmware_status", "firmware_progress", "firmware_done",  "device_serial_set",
    "ftdi_reset_done", "autosave_state",  "crash_state",      "report_text",
    "report_sent",     "proxy_state",     "workspace_duplicated", "io_progress",
    "io_done",         "busy",            "error",            "file_state",
    "ui_state",        "device_offer",    "device_attached",  "workspaces",
    "workspace_closed", "capture_config", "trigger_count",    "state",
    "progress",        "pretrig_progress", "log",             "capture_refused",
    "log_history",     "next_transition", "capabilities",     "hw_devices",
    "scripts",         "script_sync",     "script_file_access_request", "online_scripts",
    "script_details",  "script_op_result", "script_usage",    "script_gui",
    "add_decoder_result", "decoders",     "vacs",             "decode_progress",
    "add_pattern_result", "pattern_generator", "add_builder_result", "generation",
    "pattern_preview", "baud_detect",     "packets",          "packet_groups",
    "item_rows",       "hex_rows",        "hex_match",        "marker_added",
    "measure_added",   "annotations",     "overlay",
};

// Kind I's default message, one small function per kind, so that the check
// below is a loop rather than 63 copies of itself in one function.
template <std::size_t I>
ServerMsg default_kind() {
  // With no further arguments the alternative is value-initialised, so its plain numbers start at
  // zero and not at whatever was in memory. The text is therefore the same on each run.
  return ServerMsg{std::in_place_index<I>};
}

// Expands the index sequence into a table of function pointers, so that a loop's run-time index
// can reach a compile-time alternative. Entry 8, for example, builds alternative 8, whose tag must
// be "ftdi_reset_done".
template <std::size_t... I>
constexpr std::array<ServerMsg (*)(), sizeof...(I)> default_kinds(std::index_sequence<I...>) {
  return {&default_kind<I>...};
}

TEST(ServerMsg, EveryKindStartsWithItsTagInDeclaredOrder) {
  // Stops the build when an alternative is added without changing the table's size. Raising the
  // size without adding the tag leaves an empty last entry, which the comparison of heads below
  // then reports.
  static_assert(std::variant_size_v<ServerMsg> == TAGS.size());
  constexpr auto kinds = default_kinds(std::make_index_sequence<TAGS.size()>{});
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string text = server_msg_to_json(kinds[i]());
    // The closing quote belongs to the head, so a longer tag that only begins with the expected
    // one still fails.
    const std::string head = "{\"type\":\"" + std::string(TAGS[i]) + "\"";
    // substr cuts its length to what is there, so a text shorter than the head compares unequal
    // and does not throw.
    EXPECT_EQ(text.substr(0, head.size()), head) << "kind " << i;
    EXPECT_EQ(text.back(), '}') << text;
    // A default message holds no text with a blank in it, so any blank
    // would be one the writer added.
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << text;
  }
}

// The leading "x" must survive, which shows that the writer adds to the string and neither clears
// it nor puts a separator between messages.
TEST(ServerMsg, AppendsToTheBuffer) {
  std::string out = "x";
  // Passes the bare kind, while the next call passes the same sort of message wrapped in the
  // variant; both forms must write alike.
  write_server_msg(server_msg::TriggerCount{4}, out);
  write_server_msg(ServerMsg{server_msg::Log{"a"}}, out);
  EXPECT_EQ(out, R"j(x{"type":"trigger_count","count":4}{"type":"log","line":"a"})j");
}

// An absent id must appear as null and not be left out, the largest id 4294967295 must print as
// unsigned, and quotes inside a text must be escaped. The server_info row repeats the build
// constants, so it has to change whenever they do.
TEST(ServerMsg, EnvelopeMessages) {
  const Golden table[] = {
      {"server_info", server_info(),
       R"j({"type":"server_info","protocol":8,"version":"6.0.19","commit":"cd25eab-dirty","date":"2026-10-03","script_api":3,"sdk":"0.2.8"})j"},
      {"busy during an export",
       server_msg::Busy{7, "A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything."},
       R"j({"type":"busy","id":7,"reason":"A CSV export of this workspace is running. Wait for it to finish, or cancel it, before changing anything."})j"},
      {"busy while the overlay is applied",
       server_msg::Busy{8, "The signal overlay is being applied to this workspace. Wait for it to finish before changing anything."},
       R"j({"type":"busy","id":8,"reason":"The signal overlay is being applied to this workspace. Wait for it to finish before changing anything."})j"},
      {"busy refusing start_overlay", server_msg::Busy{std::nullopt, "an acquisition is running: stop it before drawing."},
       R"j({"type":"busy","id":null,"reason":"an acquisition is running: stop it before drawing."})j"},
      {"busy without id", server_msg::Busy{std::nullopt, "this workspace holds no samples to draw over."},
       R"j({"type":"busy","id":null,"reason":"this workspace holds no samples to draw over."})j"},
      {"error without id", server_msg::Error{std::nullopt, "bad_message", "expected value at line 1 column 1"},
       R"j({"type":"error","id":null,"code":"bad_message","message":"expected value at line 1 column 1"})j"},
      {"error with the largest id",
       server_msg::Error{4294967295u, "no_workspace",
                         "This command acts on a workspace; open or attach to one first with open_workspace."},
       R"j({"type":"error","id":4294967295,"code":"no_workspace","message":"This command acts on a workspace; open or attach to one first with open_workspace."})j"},
      {"error quoting the source", server_msg::Error{std::nullopt, "generation", "unknown source \"sine\""},
       R"j({"type":"error","id":null,"code":"generation","message":"unknown source \"sine\""})j"},
      {"error naming a missing row", server_msg::Error{std::nullopt, "generation", "channel 7 does not exist"},
       R"j({"type":"error","id":null,"code":"generation","message":"channel 7 does not exist"})j"},
  };
  expect_golden(table);
}

}  // namespace
}  // namespace quarvel
