/*
 * Checks the exact JSON text of messages about opening, saving, listing and closing workspaces. A
 * helper supplies a greeting with most fields left at their defaults, two channel descriptions and
 * two list entries are built up front, and a table then joins messages with their literal texts
 * for expect_golden. Rows for the same message contrast a filled case with an empty or failed one,
 * such as an error that is null or a path that is absent.
 */
#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

// Does not touch protocol, so the value comes from PROTOCOL_VERSION. The table expects 8 for it,
// and a change of that constant makes this row fail; rows that build Hello{8, ...} by position do
// not depend on the constant.
Hello fresh_hello() {
  Hello h;
  h.workspace_id = 5;
  h.device_name = "Plover (demo)";
  h.state = "idle";
  return h;
}

TEST(ServerMsg, SessionMessages) {
  // The order is name, color, ch_label. The second channel is named CLK but labelled CH2, which
  // would expose a mix-up of the two fields.
  const std::vector<ChannelDesc> two = {{"CH1", "#AA5500", "CH1"}, {"CLK", "#EF0000", "CH2"}};
  // The rates and sample counts are integers, so 100000000 must come out without an exponent or a
  // decimal point.
  const WorkspaceEntry a{2, "curlew-1", "Curlew-1 (demo)", "idle", 0, 100000000, 1000000, 0, 1, false};
  // Takes the largest unsigned 64-bit id and a requested_samples of -1, so that full width and
  // sign are both exercised. It is also capturing with no clients, which shows that the two fields
  // are independent.
  const WorkspaceEntry b{18446744073709551615ull, "hw:1005036000123", "Osprey-M", "sampling", 48213, 500000000,
                         -1, 3, 0, true};
  // Quotes inside the ui_state text and backslashes in a path have to be escaped; the legacy
  // file's path holds single backslashes in memory that the output doubles. A missing FileState
  // path is null, but a cancelled IoDone has "" as path, since that field is not optional.
  // Workspace id 0 is written as an ordinary number.
  const Golden table[] = {
      {"hello before any capture",
       Hello{8, 3, "Curlew-1 (demo)", 100000000, 1000000, two, "idle", 0, 0},
       R"j({"type":"hello","protocol":8,"workspace_id":3,"device_name":"Curlew-1 (demo)","sample_rate":100000000,"requested_samples":1000000,"channels":[{"name":"CH1","color":"#AA5500","ch_label":"CH1"},{"name":"CLK","color":"#EF0000","ch_label":"CH2"}],"state":"idle","last_sample":0,"data_gen":0})j"},
      {"hello carries the protocol version unasked", fresh_hello(),
       R"j({"type":"hello","protocol":8,"workspace_id":5,"device_name":"Plover (demo)","sample_rate":0,"requested_samples":0,"channels":[],"state":"idle","last_sample":0,"data_gen":0})j"},
      {"hello without channels", Hello{8, 1, "Heron", 0, 0, {}, "done", 999, 7},
       R"j({"type":"hello","protocol":8,"workspace_id":1,"device_name":"Heron","sample_rate":0,"requested_samples":0,"channels":[],"state":"done","last_sample":999,"data_gen":7})j"},
      {"file_info of a readable file", FileInfo{5, "heron", "Heron (demo)", 9, 25000000, 2000000, std::nullopt},
       R"j({"type":"file_info","id":5,"device":"heron","device_name":"Heron (demo)","channels":9,"sample_rate":25000000,"requested_samples":2000000,"error":null})j"},
      {"file_info of an unreadable file", FileInfo{6, "", "", 0, 0, 0, "not a workspace file"},
       R"j({"type":"file_info","id":6,"device":"","device_name":"","channels":0,"sample_rate":0,"requested_samples":0,"error":"not a workspace file"})j"},
      {"autosave_state with nothing to recover", AutosaveState{false, 300, 512, "/data/autosave", {}},
       R"j({"type":"autosave_state","enabled":false,"interval_s":300,"max_mb":512,"dir":"/data/autosave","recovered":[]})j"},
      {"autosave_state with one file",
       AutosaveState{true, 60, 1024, "/data/autosave",
                     {{"/data/autosave/ws-2.quarv", "Egret (demo)", "2026-10-03 14:05", 5242880}}},
       R"j({"type":"autosave_state","enabled":true,"interval_s":60,"max_mb":1024,"dir":"/data/autosave","recovered":[{"path":"/data/autosave/ws-2.quarv","device_name":"Egret (demo)","saved_at":"2026-10-03 14:05","bytes":5242880}]})j"},
      {"workspace_duplicated", WorkspaceDuplicated{11, 4},
       R"j({"type":"workspace_duplicated","id":11,"workspace_id":4})j"},
      {"io_progress", IoProgress{"export", 37, 100}, R"j({"type":"io_progress","op":"export","done":37,"total":100})j"},
      {"io_done after success", IoDone{"save", "/home/u/run 1.quarv", std::nullopt},
       R"j({"type":"io_done","op":"save","path":"/home/u/run 1.quarv","error":null})j"},
      {"io_done cancelled", IoDone{"overlay", "", "cancelled"},
       R"j({"type":"io_done","op":"overlay","path":"","error":"cancelled"})j"},
      {"io_done of a second export",
       IoDone{"export", "/home/u/a.csv", "another export of this workspace is already running."},
       R"j({"type":"io_done","op":"export","path":"/home/u/a.csv","error":"another export of this workspace is already running."})j"},
      {"file_state never saved", FileState{std::nullopt, true, false},
       R"j({"type":"file_state","path":null,"dirty":true,"legacy":false})j"},
      {"file_state of an older file", FileState{"C:\\old\\a.quarv", false, true},
       R"j({"type":"file_state","path":"C:\\old\\a.quarv","dirty":false,"legacy":true})j"},
      {"ui_state holds JSON text", UiState{R"j({"zoom":1.5,"tabs":["a"]})j"},
       R"j({"type":"ui_state","state":"{\"zoom\":1.5,\"tabs\":[\"a\"]}"})j"},
      {"workspaces without any", Workspaces{9, {}}, R"j({"type":"workspaces","id":9,"workspaces":[]})j"},
      {"workspaces", Workspaces{9, {a, b}},
       R"j({"type":"workspaces","id":9,"workspaces":[{"workspace_id":2,"device":"curlew-1","device_name":"Curlew-1 (demo)","state":"idle","last_sample":0,"sample_rate":100000000,"requested_samples":1000000,"decoders":0,"clients":1,"capturing":false},{"workspace_id":18446744073709551615,"device":"hw:1005036000123","device_name":"Osprey-M","state":"sampling","last_sample":48213,"sample_rate":500000000,"requested_samples":-1,"decoders":3,"clients":0,"capturing":true}]})j"},
      {"workspace_closed for an unnamed id", WorkspaceClosed{0}, R"j({"type":"workspace_closed","workspace_id":0})j"},
  };
  expect_golden(table);
}

}  // namespace
}  // namespace quarvel
