// The field tables of every request kind, by family: tables of request text
// and the error it gives, and the values both forms read into.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/client_msg_reader.h"

namespace quarvel::protocol {
namespace {

using namespace request;

// Parses request texts and compares either the exact error or the values read. Each test first
// hands a table of texts to check, which runs them through outcome and compares strings, so the
// wording of the errors is fixed here too. It then uses both to read one request as an object and
// as an array through read_as, with the same expectations applied to each. Where only one form can
// express a case, read_as is called directly. The tests share no state, so they can run in any
// order.
std::string outcome(std::string_view text) {
  auto r = parse_client_msg(text);
  // Success becomes text as well, so a table can expect a request to be accepted, and a text
  // accepted by mistake shows up as a mismatch that names the kind. The parentheses keep it apart
  // from the error messages.
  if (r.has_value()) return "(read as " + std::string(client_msg_tag(r->index())) + ")";
  // The whole displayed message is returned, so a change of a single word or backtick in an error
  // fails the table row that expects it.
  return r.error().display();
}

// One table row. The tables fill it by position with braces, so text has to stay before outcome:
// both are strings, and swapping them would still compile.
struct Case {
  std::string text;
  // Either the full error message or "(read as tag)", exactly as the function outcome builds it.
  std::string outcome;
};

// Runs every row even after a mismatch, because EXPECT_EQ does not stop the loop. The request text
// is added to the failure, since the line number alone would be the same for all rows.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// Parses one text and returns the value as kind T. A parse error or another kind is recorded as a
// test failure, and a default T is returned so that the caller can go on. T therefore needs a
// default constructor and a kTag that can be printed.
template <class T>
T read_as(std::string_view text) {
  auto r = parse_client_msg(text);
  if (!r.has_value()) {
    // ADD_FAILURE is used because the ASSERT macros return without a value, which does not compile
    // in a function that returns T.
    ADD_FAILURE() << text << ": " << r.error().display();
    // The caller's expectations still run on this empty value, so one parse error can bring
    // further failures after it. The first one is the cause.
    return T{};
  }
  // This has to come before std::get, which throws std::bad_variant_access when the variant holds
  // another kind. Here that case becomes a failure that shows the text and the expected tag.
  if (!std::holds_alternative<T>(*r)) {
    ADD_FAILURE() << text << " is not " << T::kTag;
    return T{};
  }
  // Moving the variant makes std::get yield an rvalue, so the request's strings and lists are
  // moved out instead of copied. The parse result is not used afterwards.
  return std::get<T>(std::move(*r));
}

// Reads the object form and the array form of one request and hands both
// values to `expect`.
template <class T, class F>
void both(std::string_view object_form, std::string_view array_form, F expect) {
  // Adds the text to each failure reported inside expect, whose own lines do not show which form
  // was being read.
  SCOPED_TRACE(object_form);
  expect(read_as<T>(object_form));
  // The first trace is still in scope here, so a failure in the array half lists both texts. A
  // failure in the object half lists the object text alone.
  SCOPED_TRACE(array_form);
  expect(read_as<T>(array_form));
}

// Covers the requests that open, save, list, probe, export and close workspaces, and sets out the
// number and length rules that the later tests rely on.
TEST(WorkspaceRequests, Fields) {
  // An integer outside the target's range is an "invalid value", while a fraction or a string is
  // an "invalid type". 18446744073709551616 is one more than a u64 holds, so it is reported as a
  // floating point number. Of several missing fields the first in field order is named: probe_file
  // without id and path reports `id`. Arrays give one message when too short, with the kind's
  // name, and another when too long. A key the request does not know is ignored, but repeating a
  // known one is an error.
  check({
      {R"({"type":"open_workspace","attach":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"open_workspace","attach":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"open_workspace","attach":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"type":"open_workspace","device":5})", "invalid type: integer `5`, expected a string"},
      {R"(["open_workspace","heron",1,2])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"probe_file"})", "missing field `id`"},
      {R"({"type":"probe_file","id":1})", "missing field `path`"},
      {R"({"type":"duplicate_workspace","id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"duplicate_workspace","id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"duplicate_workspace","id":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"type":"workspace_list","id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"workspace_list","id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"workspace_list","id":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"type":"workspace_list","id":1,"verbose":true})", "(read as workspace_list)"},
      {R"({"type":"workspace_list","id":1,"id":1})", "duplicate field `id`"},
      {R"({"type":"load_workspace"})", "missing field `path`"},
      {R"(["load_workspace"])", "invalid length 0, expected struct variant ClientMsg::LoadWorkspace with 1 element"},
      {R"(["save_workspace","p",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"set_ui_state","state":"s","mark_dirty":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"set_ui_state","mark_dirty":true})", "missing field `state`"},
      {R"({"type":"export_csv","path":"p"})", "missing field `options`"},
      {R"(["export_csv","p"])", "invalid length 1, expected struct variant ClientMsg::ExportCsv with 2 elements"},
      {R"({"type":"export_csv","path":"p","options":{"source":"raw"}})", "missing field `separator`"},
      {R"({"type":"export_csv","path":"p","options":"raw"})",
       "invalid type: string \"raw\", expected struct ExportOptions"},
      {R"({"type":"close_workspace","workspace_id":0})", "(read as close_workspace)"},
      {R"({"type":"close_workspace"})", "missing field `workspace_id`"},
  });
  // For these two members null and absence mean the same. The array holds nothing but its tag,
  // which is enough because neither member is required.
  both<OpenWorkspace>(R"({"type":"open_workspace","device":null,"attach":null})", R"(["open_workspace"])",
                      [](const OpenWorkspace& m) { EXPECT_FALSE(m.device || m.attach); });
  // 18446744073709551615 is the largest u64, one below the value rejected in the table above, and
  // it has to survive without passing through a double, which could not hold it exactly.
  both<OpenWorkspace>(R"({"type":"open_workspace","device":"HW:","attach":18446744073709551615})",
                      R"(["open_workspace","HW:",18446744073709551615])", [](const OpenWorkspace& m) {
                        EXPECT_EQ(m.device, "HW:");
                        EXPECT_EQ(m.attach, 18446744073709551615u);
                      });
  // Both device texts are kept as given. The empty one matters most: it must come back as a
  // present empty string and not as an absent device.
  for (const char* device : {"hw", ""}) {
    // The request is pieced together because the device varies. The raw literal ends just after
    // the opening quote of the value, and the last piece closes the string and the object.
    const std::string text = std::string(R"({"type":"open_workspace","device":")") + device + "\"}";
    EXPECT_EQ(read_as<OpenWorkspace>(text).device, device);
  }
  both<LoadWorkspace>(R"({"type":"load_workspace","path":"a.quarv"})", R"(["load_workspace","a.quarv"])",
                      [](const LoadWorkspace& m) { EXPECT_EQ(m.path, "a.quarv"); });
  // 4294967295 is the largest u32. The table above rejects 4294967296, so the two together pin the
  // upper limit of id.
  both<DuplicateWorkspace>(R"({"type":"duplicate_workspace","id":4294967295})", R"(["duplicate_workspace",4294967295])",
                           [](const DuplicateWorkspace& m) { EXPECT_EQ(m.id, 4294967295u); });
  both<WorkspaceList>(R"({"type":"workspace_list","id":4294967295})", R"(["workspace_list",4294967295])",
                      [](const WorkspaceList& m) { EXPECT_EQ(m.id, 4294967295u); });
  // The object names path before id, yet the array has to give id first. Keys may come in any
  // order, whereas array values are matched by place.
  both<ProbeFile>(R"({"type":"probe_file","path":"a.quarv","id":4294967295})", R"(["probe_file",4294967295,"a.quarv"])",
                  [](const ProbeFile& m) {
                    EXPECT_EQ(m.id, 4294967295u);
                    EXPECT_EQ(m.path, "a.quarv");
                  });
  // The object spells out a null ui_state and the array stops after path. Both have to leave
  // ui_state absent.
  both<SaveWorkspace>(R"({"type":"save_workspace","path":"p","ui_state":null})", R"(["save_workspace","p"])",
                      [](const SaveWorkspace& m) {
                        EXPECT_EQ(m.path, "p");
                        EXPECT_FALSE(m.ui_state);
                      });
  // An empty third element is a value, so ui_state is present and empty. Together with the case
  // above this keeps "no state" apart from "empty state".
  EXPECT_EQ(read_as<SaveWorkspace>(R"(["save_workspace","p",""])").ui_state, "");
  // The empty state is accepted because a required field only has to be there. Leaving out
  // mark_dirty gives false, while a null for it is rejected in the table above.
  both<SetUiState>(R"({"type":"set_ui_state","state":""})", R"(["set_ui_state",""])",
                   [](const SetUiState& m) { EXPECT_FALSE(m.mark_dirty); });
  // The nested options follow the outer form here: an object inside the object, an array inside
  // the array. The object names only source and separator, but the array has to fill the two
  // places between them with empty lists to reach the separator in fourth place. The extra `id` in
  // the options object does not stop the read.
  both<ExportCsv>(R"({"type":"export_csv","path":"out.csv","options":{"source":"raw","separator":";","id":1}})",
                  R"(["export_csv","out.csv",["raw",[],[],";"]])", [](const ExportCsv& m) {
                    EXPECT_EQ(m.path, "out.csv");
                    EXPECT_EQ(m.options.source, "raw");
                    EXPECT_EQ(m.options.separator, ";");
                  });
  // 281474976710655 is 2 to the power 48, less 1. It would not fit in 32 bits, so this fails if
  // workspace_id is ever narrowed to the size of the request ids.
  both<CloseWorkspace>(R"({"type":"close_workspace","workspace_id":281474976710655})",
                       R"(["close_workspace",281474976710655])",
                       [](const CloseWorkspace& m) { EXPECT_EQ(m.workspace_id, 281474976710655u); });
}

// Covers the device and firmware requests. FtdiReset gets the most attention because one of its
// optional fields comes before a required one.
TEST(DeviceRequests, Fields) {
  // Groups are checked element by element against u8, so 256 and -1 fail inside the list. The
  // short ftdi_reset arrays show how length is counted: with two values the missing groups takes
  // its default, and the read fails at held, the place with index 3, so the message says 3 and not
  // 2. With groups given as an empty list the message is the same. The whole number 2.0 is still a
  // floating point value and is refused as an id.
  check({
      {R"({"type":"update_firmware","force":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"update_firmware","force":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"ftdi_reset","id":1,"serial":"s","held":true,"groups":[256]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"type":"ftdi_reset","id":1,"serial":"s","held":true,"groups":[-1]})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"type":"ftdi_reset","id":1,"serial":"s","held":true,"groups":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"ftdi_reset","id":1,"serial":"s","held":true,"groups":1})",
       "invalid type: integer `1`, expected a sequence"},
      {R"({"type":"ftdi_reset","id":1,"serial":"s"})", "missing field `held`"},
      {R"({"type":"ftdi_reset"})", "missing field `id`"},
      {R"({"type":"ftdi_reset","id":1})", "missing field `serial`"},
      {R"(["ftdi_reset",1,"s"])", "invalid length 3, expected struct variant ClientMsg::FtdiReset with 4 elements"},
      {R"(["ftdi_reset",1,"s",[]])", "invalid length 3, expected struct variant ClientMsg::FtdiReset with 4 elements"},
      {R"(["ftdi_reset",1,"s",[],false,0])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"device_capabilities","id":1})", "missing field `device`"},
      {R"(["device_capabilities",1])",
       "invalid length 1, expected struct variant ClientMsg::DeviceCapabilities with 2 elements"},
      {R"({"type":"list_devices","id":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"type":"list_devices","id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"list_devices","id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"list_devices","id":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"type":"attach_device","serial":"a","id":1})", "(read as attach_device)"},
      {R"({"type":"attach_device","serial":"a","serial":"a"})", "duplicate field `serial`"},
      {R"(["set_device_serial",1,"a"])",
       "invalid length 2, expected struct variant ClientMsg::SetDeviceSerial with 3 elements"},
  });
  // An array of the tag alone is complete here, since force is the only member and has a default
  // of false.
  both<UpdateFirmware>(R"({"type":"update_firmware"})", R"(["update_firmware"])",
                       [](const UpdateFirmware& m) { EXPECT_FALSE(m.force); });
  // With the default being false, a true value is needed to show that the first array place really
  // reaches force.
  EXPECT_TRUE(read_as<UpdateFirmware>(R"(["update_firmware",true])").force);
  // The object leaves groups out, but the array cannot: held follows it and is required, so an
  // empty list has to fill the third place. Both then read as no groups.
  both<FtdiReset>(R"({"type":"ftdi_reset","id":3,"serial":"s","held":false})", R"(["ftdi_reset",3,"s",[],false])",
                  [](const FtdiReset& m) {
                    EXPECT_EQ(m.id, 3u);
                    EXPECT_EQ(m.serial, "s");
                    EXPECT_TRUE(m.groups.empty());
                    EXPECT_FALSE(m.held);
                  });
  // The list is stored as sent, with its order and its repeated 2. The reader neither sorts it nor
  // removes duplicates.
  both<FtdiReset>(R"({"type":"ftdi_reset","id":3,"serial":"s","groups":[2,0,2],"held":true})",
                  R"(["ftdi_reset",3,"s",[2,0,2],true])", [](const FtdiReset& m) {
                    EXPECT_EQ(m.groups, (std::vector<std::uint8_t>{2, 0, 2}));
                    EXPECT_TRUE(m.held);
                  });
  // The old and the new serial are equal here and the request still reads. Fields are checked one
  // by one, and this pair is not compared during parsing.
  both<SetDeviceSerial>(R"({"type":"set_device_serial","id":1,"serial":"a","new_serial":"a"})",
                        R"(["set_device_serial",1,"a","a"])", [](const SetDeviceSerial& m) {
                          EXPECT_EQ(m.serial, "a");
                          EXPECT_EQ(m.new_serial, "a");
                        });
  // The device is plain text to the reader, so the colon and the number come through unchanged.
  both<DeviceCapabilities>(R"({"type":"device_capabilities","id":1,"device":"HW:1"})",
                           R"(["device_capabilities",1,"HW:1"])",
                           [](const DeviceCapabilities& m) { EXPECT_EQ(m.device, "HW:1"); });
  // An empty serial passes because required means present, not filled. Code that needs a real
  // serial has to check for itself.
  both<AttachDevice>(R"({"type":"attach_device","serial":""})", R"(["attach_device",""])",
                     [](const AttachDevice& m) { EXPECT_EQ(m.serial, ""); });
  both<DeviceInfo>(R"({"type":"device_info","id":9})", R"(["device_info",9])",
                   [](const DeviceInfo& m) { EXPECT_EQ(m.id, 9u); });
  both<FirmwareStatus>(R"({"type":"firmware_status","id":9})", R"(["firmware_status",9])",
                       [](const FirmwareStatus& m) { EXPECT_EQ(m.id, 9u); });
  // The largest u32 is read back from both forms. The table above holds the rejected neighbour,
  // 4294967296.
  both<ListDevices>(R"({"type":"list_devices","id":4294967295})", R"(["list_devices",4294967295])",
                    [](const ListDevices& m) { EXPECT_EQ(m.id, 4294967295u); });
}

// Covers the decoder requests, including the lists of option values that are records of their own
// inside the request.
TEST(DecoderRequests, Fields) {
  // A field with a default may be left out, but null is not a way of leaving it out: page and
  // values both refuse it. Errors inside a list element are reported with the inner field's name,
  // as with the missing `value`. 3e0 is printed as `3.0`, because the message shows the parsed
  // number and not the text. remove_decoder with an id but no instance_id fails on instance_id,
  // while relaunch_decoder accepts the same extra id once instance_id is there.
  check({
      {R"({"type":"script_gui","id":1,"file_name":"a","page":null})", "invalid type: null, expected u32"},
      {R"({"type":"script_gui","id":1,"file_name":"a","values":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"script_gui","file_name":"a"})", "missing field `id`"},
      {R"({"type":"add_decoder","id":1,"file_name":"a"})", "missing field `values`"},
      {R"({"type":"add_decoder","id":1})", "missing field `file_name`"},
      {R"({"type":"add_decoder","id":1,"file_name":"a","values":[{"id":"x"}]})", "missing field `value`"},
      {R"({"type":"add_decoder","id":1,"file_name":"a","values":[{"id":"x","value":1}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"type":"update_decoder","id":1,"instance_id":2})", "missing field `values`"},
      {R"({"type":"update_decoder","id":1})", "missing field `instance_id`"},
      {R"({"type":"remove_decoder","id":1})", "missing field `instance_id`"},
      {R"({"type":"relaunch_decoder","id":1,"instance_id":2})", "(read as relaunch_decoder)"},
      {R"({"type":"stop_decoder"})", "missing field `instance_id`"},
      {R"({"type":"detect_baud","id":1,"channel":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"type":"detect_baud","id":1,"channel":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"type":"detect_baud","id":1,"channel":3.0})", "invalid type: floating point `3.0`, expected u16"},
      {R"({"type":"detect_baud","id":1,"channel":3e0})", "invalid type: floating point `3.0`, expected u16"},
      {R"({"type":"detect_baud","id":1,"channel":"3"})", "invalid type: string \"3\", expected u16"},
      {R"({"type":"detect_baud"})", "missing field `id`"},
      {R"(["decoder_config",1])", "invalid length 1, expected struct variant ClientMsg::DecoderConfig with 2 elements"},
      {R"(["script_gui",1,"a",0,[],5])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["add_decoder",1,"a"])", "invalid length 2, expected struct variant ClientMsg::AddDecoder with 3 elements"},
  });
  // The array stops after file_name, so page falls back to 0 and values to an empty list, just as
  // when the object omits the two keys.
  both<ScriptGui>(R"({"type":"script_gui","id":1,"file_name":"uart.js"})", R"(["script_gui",1,"uart.js"])",
                  [](const ScriptGui& m) {
                    EXPECT_EQ(m.file_name, "uart.js");
                    EXPECT_EQ(m.page, 0u);
                    EXPECT_TRUE(m.values.empty());
                  });
  // Each element of values may be an object or an array, whatever the form of the request around
  // it. Both texts hold one of each kind, and the same two entries have to come out.
  both<AddDecoder>(
      R"({"type":"add_decoder","id":2,"file_name":"uart.js","values":[{"id":"baud","value":"9600"},["ch","1","x"]]})",
      R"(["add_decoder",2,"uart.js",[{"id":"baud","value":"9600"},["ch","1","x"]]])", [](const AddDecoder& m) {
        // The size is asserted first because the lines below index the list. On a mismatch the
        // ASSERT returns from the lambda and so avoids an access past the end.
        ASSERT_EQ(m.values.size(), 2u);
        EXPECT_EQ(m.values[0].id, "baud");
        // The object element has no third member, so the optional text stays absent.
        EXPECT_FALSE(m.values[0].engineering_value);
        // The third array place of an element fills engineering_value, after id and value.
        EXPECT_EQ(m.values[1].engineering_value, "x");
      });
  // The empty values list satisfies the required field. Distinct numbers, 2 and 7, make a swap of
  // id and instance_id visible.
  both<UpdateDecoder>(R"({"type":"update_decoder","id":2,"instance_id":7,"values":[]})",
                      R"(["update_decoder",2,7,[]])", [](const UpdateDecoder& m) { EXPECT_EQ(m.instance_id, 7u); });
  both<DecoderConfig>(R"({"type":"decoder_config","id":2,"instance_id":7})", R"(["decoder_config",2,7])",
                      [](const DecoderConfig& m) { EXPECT_EQ(m.instance_id, 7u); });
  // These three requests have instance_id as their only member, so it takes the first array place
  // and no request id comes before it.
  both<RemoveDecoder>(R"({"type":"remove_decoder","instance_id":4})", R"(["remove_decoder",4])",
                      [](const RemoveDecoder& m) { EXPECT_EQ(m.instance_id, 4u); });
  both<RelaunchDecoder>(R"({"type":"relaunch_decoder","instance_id":4})", R"(["relaunch_decoder",4])",
                        [](const RelaunchDecoder& m) { EXPECT_EQ(m.instance_id, 4u); });
  both<StopDecoder>(R"({"type":"stop_decoder","instance_id":4})", R"(["stop_decoder",4])",
                    [](const StopDecoder& m) { EXPECT_EQ(m.instance_id, 4u); });
  // 65535 is the largest u16 and has to be accepted, next to the rejected 65536 in the table
  // above.
  both<DetectBaud>(R"({"type":"detect_baud","id":1,"channel":65535})", R"(["detect_baud",1,65535])",
                   [](const DetectBaud& m) { EXPECT_EQ(m.channel, 65535); });
}

// Covers the pattern generator and signal builder requests, along with some kinds that have no
// fields at all.
TEST(GenerationRequests, Fields) {
  // 9223372036854775808 is one more than an i64 holds but still fits a u64, so it is reported as
  // an integer out of range and not as a floating point number. The "page" given to add_pattern is
  // ignored even though it is a string: that request has no such field, so its type is not looked
  // at. Kinds without fields ignore all the keys shown in an object, yet an array for them may
  // hold nothing beyond the tag.
  check({
      {R"({"type":"pattern_gui","id":1,"file_name":"a","page":null})", "invalid type: null, expected u32"},
      {R"({"type":"builder_gui","id":1,"file_name":"a","values":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"add_pattern","id":1,"file_name":"a"})", "missing field `values`"},
      {R"(["add_pattern",1,"a"])", "invalid length 2, expected struct variant ClientMsg::AddPattern with 3 elements"},
      {R"(["add_builder",1,"a"])", "invalid length 2, expected struct variant ClientMsg::AddBuilder with 3 elements"},
      {R"({"type":"add_pattern","id":1,"file_name":"a","values":[],"page":"x"})", "(read as add_pattern)"},
      {R"({"type":"update_pattern","id":1})", "missing field `values`"},
      {R"({"type":"update_builder","id":1})", "missing field `instance_id`"},
      {R"({"type":"set_pattern_enabled","enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"set_pattern_enabled","enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"set_generate_on_trigger"})", "missing field `enabled`"},
      {R"({"type":"set_generation_layout","samples":9223372036854775808,"sample_rate":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"set_generation_layout","samples":1.5,"sample_rate":1})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"set_generation_layout","samples":1,"sample_rate":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"fill_generation_channel","channel":65536,"source":"low"})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"type":"builder_config","id":4294967296,"instance_id":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"builder_config","id":1,"instance_id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(["remove_builder"])", "invalid length 0, expected struct variant ClientMsg::RemoveBuilder with 1 element"},
      {R"(["rebuild_builder",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"remove_pattern","x":[]})", "(read as remove_pattern)"},
      {R"(["preview_pattern",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["resume_pattern"])", "(read as resume_pattern)"},
  });
  // Same defaults as for script_gui: page 0 and no values, whether the keys are missing or the
  // array ends early.
  both<PatternGui>(R"({"type":"pattern_gui","id":1,"file_name":"p.js"})", R"(["pattern_gui",1,"p.js"])",
                   [](const PatternGui& m) {
                     EXPECT_EQ(m.page, 0u);
                     EXPECT_TRUE(m.values.empty());
                   });
  // The value entries use their array form in both texts. Two elements are enough, since the third
  // place of such an entry is optional.
  both<AddPattern>(R"({"type":"add_pattern","id":3,"file_name":"p.js","values":[["a","b"]]})",
                   R"(["add_pattern",3,"p.js",[["a","b"]]])", [](const AddPattern& m) {
                     EXPECT_EQ(m.id, 3u);
                     EXPECT_EQ(m.file_name, "p.js");
                     // Guards the indexing below: an empty list would otherwise be read past its
                     // end.
                     ASSERT_EQ(m.values.size(), 1u);
                     EXPECT_EQ(m.values[0].id, "a");
                     EXPECT_EQ(m.values[0].value, "b");
                   });
  // The array ends between the two optional places: page is given and values is left to its
  // default.
  both<BuilderGui>(R"({"type":"builder_gui","id":1,"file_name":"b.js","page":2})", R"(["builder_gui",1,"b.js",2])",
                   [](const BuilderGui& m) { EXPECT_EQ(m.page, 2u); });
  both<AddBuilder>(R"({"type":"add_builder","id":1,"file_name":"b.js","values":[["a","b"]]})",
                   R"(["add_builder",1,"b.js",[["a","b"]]])", [](const AddBuilder& m) {
                     ASSERT_EQ(m.values.size(), 1u);
                     EXPECT_EQ(m.values[0].value, "b");
                   });
  both<UpdatePattern>(R"({"type":"update_pattern","id":5,"values":[]})", R"(["update_pattern",5,[]])",
                      [](const UpdatePattern& m) { EXPECT_EQ(m.id, 5u); });
  // The numbers 5 and 6 differ, so a swap of id and instance_id in the array order would be
  // caught.
  both<UpdateBuilder>(R"({"type":"update_builder","id":5,"instance_id":6,"values":[]})",
                      R"(["update_builder",5,6,[]])", [](const UpdateBuilder& m) { EXPECT_EQ(m.instance_id, 6u); });
  both<PatternConfig>(R"({"type":"pattern_config","id":5})", R"(["pattern_config",5])",
                      [](const PatternConfig& m) { EXPECT_EQ(m.id, 5u); });
  // Uses both ends of the u32 range in one request: the largest value for id and 0 for
  // instance_id. Zero is an ordinary value to the reader.
  both<BuilderConfig>(R"({"type":"builder_config","id":4294967295,"instance_id":0})",
                      R"(["builder_config",4294967295,0])", [](const BuilderConfig& m) { EXPECT_EQ(m.id, 4294967295u); });
  both<SetPatternEnabled>(R"({"type":"set_pattern_enabled","enabled":false})", R"(["set_pattern_enabled",false])",
                          [](const SetPatternEnabled& m) { EXPECT_FALSE(m.enabled); });
  both<SetGenerateOnTrigger>(R"({"type":"set_generate_on_trigger","enabled":true})",
                             R"(["set_generate_on_trigger",true])",
                             [](const SetGenerateOnTrigger& m) { EXPECT_TRUE(m.enabled); });
  // samples is signed, so -5 reads here, while the table above rejects -1 for sample_rate, which
  // is a u64. A sensible sample count has to be enforced after parsing.
  both<SetGenerationLayout>(R"({"type":"set_generation_layout","samples":-5,"sample_rate":100000000})",
                            R"(["set_generation_layout",-5,100000000])", [](const SetGenerationLayout& m) {
                              EXPECT_EQ(m.samples, -5);
                              EXPECT_EQ(m.sample_rate, 100000000u);
                            });
  // source comes through with its capital letter. The reader treats it as free text, so an unknown
  // source is not a parse error.
  both<FillGenerationChannel>(R"({"type":"fill_generation_channel","channel":65535,"source":"Capture"})",
                              R"(["fill_generation_channel",65535,"Capture"])", [](const FillGenerationChannel& m) {
                                EXPECT_EQ(m.channel, 65535);
                                EXPECT_EQ(m.source, "Capture");
                              });
  both<RemoveBuilder>(R"({"type":"remove_builder","instance_id":3})", R"(["remove_builder",3])",
                      [](const RemoveBuilder& m) { EXPECT_EQ(m.instance_id, 3u); });
  both<RebuildBuilder>(R"({"type":"rebuild_builder","instance_id":3})", R"(["rebuild_builder",3])",
                       [](const RebuildBuilder& m) { EXPECT_EQ(m.instance_id, 3u); });
}

// Covers the marker, measure and overlay requests, most of which combine required members with
// optional ones at the end.
TEST(AnnotationRequests, Fields) {
  // A short array reports the number of places in the full table, optional ones included:
  // move_measure with two values says it expects 5 elements, although three would do. marker_id is
  // a u32 and sample an i64, so -1 fails for the first and is fine for the second. A null for
  // kinds is refused because a list with a default still has to be a list. The repeated `sample`
  // fails even though each value alone would be valid.
  check({
      {R"({"type":"add_marker","id":1})", "missing field `sample`"},
      {R"({"type":"add_marker"})", "missing field `id`"},
      {R"({"type":"add_marker","id":1,"sample":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"add_marker","id":1,"sample":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"remove_marker","marker_id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"remove_marker","marker_id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"add_measure","id":1,"kind":"k","channel":0,"marker_a":1,"marker_b":2,"time_precision":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"type":"add_measure","id":1,"kind":"k","channel":0,"marker_a":1,"marker_b":2,"kinds":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"add_measure","id":1,"kind":"k","channel":0,"marker_a":1})", "missing field `marker_b`"},
      {R"({"type":"set_measure_kinds","measure_id":1})", "missing field `kinds`"},
      {R"({"type":"move_marker","marker_id":1,"sample":1,"sample":2})", "duplicate field `sample`"},
      {R"({"type":"move_measure","measure_id":1,"sample_a":1})", "missing field `sample_b`"},
      {R"({"type":"overlay_draw","channel":1,"start_sample":0,"end_sample":9})", "missing field `level`"},
      {R"({"type":"overlay_move_edge","channel":1,"index":-1,"sample":0})",
       "invalid value: integer `-1`, expected u32"},
      {R"(["add_marker",7])", "invalid length 1, expected struct variant ClientMsg::AddMarker with 2 elements"},
      {R"(["remove_measure",3,4])", "invalid length 2, expected 1 element in sequence"},
      {R"(["move_measure",1,2])", "invalid length 2, expected struct variant ClientMsg::MoveMeasure with 5 elements"},
      {R"(["set_measure_kinds",1])",
       "invalid length 1, expected struct variant ClientMsg::SetMeasureKinds with 4 elements"},
      {R"(["overlay_draw",1,2,3])", "invalid length 3, expected struct variant ClientMsg::OverlayDraw with 5 elements"},
      {R"(["overlay_move_edge",1,2,3,true,false,1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"type":"overlay_undo","x":1})", "(read as overlay_undo)"},
      {R"(["overlay_redo",0])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["clear_annotations"])", "(read as clear_annotations)"},
  });
  // A negative sample position is valid, since sample is signed.
  both<AddMarker>(R"({"type":"add_marker","id":1,"sample":-5})", R"(["add_marker",1,-5])",
                  [](const AddMarker& m) { EXPECT_EQ(m.sample, -5); });
  // The lowest i64 must be read exactly. INT64_MIN is used on the C++ side because the number
  // cannot be written there as one literal: the minus sign is applied after the digits, which do
  // not fit an i64.
  EXPECT_EQ(read_as<AddMarker>(R"(["add_marker",1,-9223372036854775808])").sample, INT64_MIN);
  both<MoveMarker>(R"({"type":"move_marker","marker_id":2,"sample":7})", R"(["move_marker",2,7])",
                   [](const MoveMarker& m) {
                     EXPECT_EQ(m.marker_id, 2u);
                     EXPECT_EQ(m.sample, 7);
                   });
  both<RemoveMarker>(R"({"type":"remove_marker","marker_id":4294967295})", R"(["remove_marker",4294967295])",
                     [](const RemoveMarker& m) { EXPECT_EQ(m.marker_id, 4294967295u); });
  // Five values fill the required places, and the array stops there. The four members after them
  // then have their defaults, the same as when the object omits the keys.
  both<AddMeasure>(R"({"type":"add_measure","id":1,"kind":"time","channel":0,"marker_a":2,"marker_b":3})",
                   R"(["add_measure",1,"time",0,2,3])", [](const AddMeasure& m) {
                     EXPECT_EQ(m.kind, "time");
                     EXPECT_EQ(m.marker_b, 3u);
                     EXPECT_TRUE(m.kinds.empty());
                     // One expectation covers three members: if any of them is present or true, it
                     // fails without saying which.
                     EXPECT_FALSE(m.time_precision || m.freq_precision || m.generator);
                   });
  // Fills all nine places. The null in seventh place keeps time_precision absent and lets the 6
  // after it reach freq_precision, so null serves as a filler in the middle of an array. The empty
  // kind is accepted as well.
  both<AddMeasure>(
      R"({"type":"add_measure","id":1,"kind":"","channel":4,"marker_a":2,"marker_b":3,"kinds":["edges","bogus"],"time_precision":null,"freq_precision":6,"generator":true})",
      R"(["add_measure",1,"",4,2,3,["edges","bogus"],null,6,true])", [](const AddMeasure& m) {
        // "bogus" is kept beside "edges": the reader does not check the names, so code using kinds
        // has to expect unknown ones.
        EXPECT_EQ(m.kinds, (std::vector<std::string>{"edges", "bogus"}));
        EXPECT_FALSE(m.time_precision);
        EXPECT_EQ(m.freq_precision, 6);
        EXPECT_TRUE(m.generator);
      });
  // kinds is required here, unlike in add_measure, but it may be empty. The array can stop after
  // it because the two precisions are optional.
  both<SetMeasureKinds>(R"({"type":"set_measure_kinds","measure_id":1,"kinds":[]})", R"(["set_measure_kinds",1,[]])",
                        [](const SetMeasureKinds& m) {
                          EXPECT_TRUE(m.kinds.empty());
                          EXPECT_FALSE(m.time_precision);
                        });
  // sample_b lies before sample_a and is still accepted, so users of the request cannot assume the
  // two are ordered. The object's null channel matches the array that ends early.
  both<MoveMeasure>(R"({"type":"move_measure","measure_id":1,"sample_a":5,"sample_b":-5,"channel":null})",
                    R"(["move_measure",1,5,-5])", [](const MoveMeasure& m) {
                      EXPECT_EQ(m.sample_b, -5);
                      EXPECT_FALSE(m.channel);
                      EXPECT_FALSE(m.generator);
                    });
  // With every place filled, the 2 has to land in channel and the true in generator, the fourth
  // and fifth places.
  both<MoveMeasure>(R"({"type":"move_measure","measure_id":1,"sample_a":5,"sample_b":6,"channel":2,"generator":true})",
                    R"(["move_measure",1,5,6,2,true])", [](const MoveMeasure& m) {
                      EXPECT_EQ(m.channel, 2);
                      EXPECT_TRUE(m.generator);
                    });
  both<RemoveMeasure>(R"({"type":"remove_measure","measure_id":8})", R"(["remove_measure",8])",
                      [](const RemoveMeasure& m) { EXPECT_EQ(m.measure_id, 8u); });
  // The start lies after the end, 10 against 2, and both are stored unchanged. The level also
  // keeps its capitals, so neither the order nor the spelling is settled by the reader.
  both<OverlayDraw>(R"({"type":"overlay_draw","channel":1,"start_sample":10,"end_sample":2,"level":"HIGH"})",
                    R"(["overlay_draw",1,10,2,"HIGH"])", [](const OverlayDraw& m) {
                      EXPECT_EQ(m.start_sample, 10);
                      EXPECT_EQ(m.end_sample, 2);
                      EXPECT_EQ(m.level, "HIGH");
                      EXPECT_FALSE(m.generator);
                    });
  // Index 0 is a valid value for a required field and is not taken as missing. The two flags at
  // the end are left out and read as false.
  both<OverlayMoveEdge>(R"({"type":"overlay_move_edge","channel":1,"index":0,"sample":3})",
                        R"(["overlay_move_edge",1,0,3])", [](const OverlayMoveEdge& m) {
                          EXPECT_EQ(m.sample, 3);
                          EXPECT_FALSE(m.shift_right || m.generator);
                        });
  // The single extra true goes to shift_right, which comes before generator. Swapping those two
  // flags in the table would make this line fail.
  EXPECT_TRUE(read_as<OverlayMoveEdge>(R"(["overlay_move_edge",1,0,3,true])").shift_right);
}

// Covers the paged lists, item ranges and hex searches, and shows how a nested filter behaves when
// it is absent, empty or partly filled.
TEST(QueryRequests, Fields) {
  // packet_page ignores a `hidden` of the wrong type because it has no such field, while
  // hex_page_merged, which has one, refuses a number there. An absent filter takes its default,
  // but a null one is an error that names RowFilter. Search patterns are lists of u8, so 256, -1
  // and a string all fail. hex_find counts `from` as a u64 and refuses -1, whereas items has a
  // signed `from`. items_page accepts a stray instance_id, since it does not use that key.
  check({
      {R"({"type":"packet_page","id":1,"offset":0})", "missing field `count`"},
      {R"({"type":"packet_page"})", "missing field `id`"},
      {R"({"type":"packet_page","id":1,"offset":0,"count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"packet_page","id":1,"offset":0,"count":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"packet_groups","id":1,"filter":null})", "invalid type: null, expected struct RowFilter"},
      {R"({"type":"packet_groups","id":1,"filter":5})", "invalid type: integer `5`, expected struct RowFilter"},
      {R"({"type":"packet_page","id":1,"offset":0,"count":1,"filter":{},"filter":{}})", "duplicate field `filter`"},
      {R"({"type":"packet_page","id":1,"offset":0,"count":1,"hidden":"x"})", "(read as packet_page)"},
      {R"({"type":"packet_page","id":1,"offset":0,"count":1,"filter":{"channels":[70000]}})",
       "invalid value: integer `70000`, expected u16"},
      {R"(["packet_page",5,0])", "invalid length 2, expected struct variant ClientMsg::PacketPage with 4 elements"},
      {R"(["packet_groups",1,{},3])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"items","id":1,"instance_id":2,"from":9223372036854775808,"to":0,"min_len":0})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"items","id":1,"instance_id":2,"from":1.5,"to":0,"min_len":0})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"items","id":1,"instance_id":2,"from":0,"to":0})", "missing field `min_len`"},
      {R"({"type":"items","id":1,"instance_id":2,"from":0,"to":0,"min_len":0,"with_points":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"items","id":1,"instance_id":2,"from":0,"to":0,"min_len":0,"with_points":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"hex_find","id":1,"pattern":[256],"from":0})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"hex_find","id":1,"pattern":[-1],"from":0})", "invalid value: integer `-1`, expected u8"},
      {R"({"type":"hex_find","id":1,"pattern":"ab","from":0})", "invalid type: string \"ab\", expected a sequence"},
      {R"({"type":"hex_find","id":1,"pattern":[],"from":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"hex_find","id":1,"pattern":[],"from":0,"backwards":0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"type":"hex_find","id":1,"from":0})", "missing field `pattern`"},
      {R"({"type":"hex_find","id":1,"pattern":[],"from":0,"offset":"x","count":null})", "(read as hex_find)"},
      {R"(["items_page",1,0,10,[],{},1])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"type":"hex_page_merged","id":1,"offset":0,"count":1,"hidden":5})",
       "invalid type: integer `5`, expected a sequence"},
      {R"(["hex_page",1,2,3])", "invalid length 3, expected struct variant ClientMsg::HexPage with 4 elements"},
      {R"({"type":"items_page","id":1,"offset":0,"count":1,"instance_id":"x"})", "(read as items_page)"},
      {R"({"type":"items_page","id":1,"count":1})", "missing field `offset`"},
  });
  // The largest u32 offset and a count of 0 both read. Limits on page size, if needed, have to be
  // applied by the code that answers the request.
  both<PacketPage>(R"({"type":"packet_page","id":5,"offset":4294967295,"count":0})", R"(["packet_page",5,4294967295,0])",
                   [](const PacketPage& m) {
                     EXPECT_EQ(m.offset, 4294967295u);
                     EXPECT_EQ(m.count, 0u);
                     EXPECT_TRUE(m.filter.title.empty() && m.filter.sources.empty());
                     // from is an optional, so an unset limit can be told apart from a limit of 0.
                     EXPECT_FALSE(m.filter.from);
                   });
  // An empty filter object has to give the same result as no filter at all, here the array that
  // ends after count. The expectations go through the filter's text, lists and limits.
  both<PacketPage>(R"({"type":"packet_page","id":5,"offset":0,"count":100,"filter":{}})", R"(["packet_page",5,0,100])",
                   [](const PacketPage& m) {
                     EXPECT_EQ(m.count, 100u);
                     EXPECT_TRUE(m.filter.title.empty() && m.filter.content.empty() && m.filter.sources.empty() &&
                                 m.filter.channels.empty());
                     EXPECT_FALSE(m.filter.from || m.filter.to || m.filter.dur_min || m.filter.dur_max);
                   });
  // The object names just title and to. The array reaches to in sixth place, so the four places
  // before it, after the title, need fillers: an empty text, two empty lists and a null.
  both<PacketPage>(R"({"type":"packet_page","id":5,"offset":0,"count":100,"filter":{"title":"I2C","to":50}})",
                   R"(["packet_page",5,0,100,["I2C","",[],[],null,50]])", [](const PacketPage& m) {
                     EXPECT_EQ(m.filter.title, "I2C");
                     EXPECT_EQ(m.filter.to, 50);
                   });
  both<PacketGroups>(R"({"type":"packet_groups","id":1})", R"(["packet_groups",1])",
                     [](const PacketGroups& m) { EXPECT_TRUE(m.filter.channels.empty()); });
  // Three different negative numbers show that from, to and min_len are signed and keep their
  // places. The range even runs backwards, from -1 to -2, without an error.
  both<Items>(R"({"type":"items","id":1,"instance_id":2,"from":-1,"to":-2,"min_len":-3})",
              R"(["items",1,2,-1,-2,-3])", [](const Items& m) {
                EXPECT_EQ(m.from, -1);
                EXPECT_EQ(m.to, -2);
                EXPECT_EQ(m.min_len, -3);
                EXPECT_FALSE(m.with_points);
              });
  // The values 1 to 4 are all different, so any change in the order of the four array places
  // alters at least one of them.
  both<HexPage>(R"({"type":"hex_page","id":1,"instance_id":2,"offset":3,"count":4})", R"(["hex_page",1,2,3,4])",
                [](const HexPage& m) {
                  EXPECT_EQ(m.instance_id, 2u);
                  EXPECT_EQ(m.count, 4u);
                });
  // Both hidden and filter are left out, and each reads as empty.
  both<ItemsPage>(R"({"type":"items_page","id":1,"offset":0,"count":10})", R"(["items_page",1,0,10])",
                  [](const ItemsPage& m) {
                    EXPECT_TRUE(m.hidden.empty());
                    EXPECT_TRUE(m.filter.content.empty());
                  });
  // Supplies hidden but not filter, the one partial case an array can express, since it can only
  // leave out places from the end.
  both<ItemsPage>(R"({"type":"items_page","id":1,"offset":0,"count":10,"hidden":[4,5]})", R"(["items_page",1,0,10,[4,5]])",
                  [](const ItemsPage& m) {
                    EXPECT_EQ(m.count, 10u);
                    EXPECT_EQ(m.hidden, (std::vector<std::uint32_t>{4, 5}));
                    EXPECT_TRUE(m.filter.content.empty());
                  });
  // The filter is an array in both texts, even inside the object form. It has two elements, and
  // the second is content. The empty first element only holds the place of the one before it.
  both<ItemsPage>(R"({"type":"items_page","id":1,"offset":0,"count":10,"hidden":[4],"filter":["","ack"]})",
                  R"(["items_page",1,0,10,[4],["","ack"]])", [](const ItemsPage& m) {
                    EXPECT_EQ(m.hidden, (std::vector<std::uint32_t>{4}));
                    EXPECT_EQ(m.filter.content, "ack");
                  });
  both<HexPageMerged>(R"({"type":"hex_page_merged","id":1,"offset":2,"count":3})", R"(["hex_page_merged",1,2,3])",
                      [](const HexPageMerged& m) { EXPECT_TRUE(m.hidden.empty()); });
  // An empty pattern passes the reader, so a search has to handle it. The value of from is the
  // largest u64 and must arrive without rounding.
  both<HexFind>(R"({"type":"hex_find","id":1,"pattern":[],"from":18446744073709551615})",
                R"(["hex_find",1,[],18446744073709551615])", [](const HexFind& m) {
                  EXPECT_TRUE(m.pattern.empty());
                  EXPECT_EQ(m.from, 18446744073709551615u);
                  EXPECT_FALSE(m.backwards);
                });
  // 0 and 255 are the two ends of the u8 range. Together with 256 and -1 in the table above they
  // fix both limits of a pattern byte.
  both<HexFind>(R"({"type":"hex_find","id":1,"pattern":[0,255],"from":0,"backwards":true,"hidden":[1,2]})",
                R"(["hex_find",1,[0,255],0,true,[1,2]])", [](const HexFind& m) {
                  EXPECT_EQ(m.pattern, (std::vector<std::uint8_t>{0, 255}));
                  EXPECT_TRUE(m.backwards);
                  EXPECT_EQ(m.hidden.size(), 2u);
                });
}

// Covers starting a capture and reading tiles and transitions. It also guards two special tables:
// the capture settings merged into start_capture, and the tile member that has no place in an
// array.
TEST(CaptureRequests, Fields) {
  // The first row counts places: samples and sample_rate plus 14 capture settings make 16, so a
  // seventeenth value is too many. The settings are written directly in the request object, and
  // their errors read like those of its own fields. samples refuses 1000000.0 although it is a
  // whole number, while a tile's first is an f64 and refuses only the string. dir is an i8, so 128
  // and -129 lie just outside its range. An array with four tile values is short of the five
  // required ones.
  check({
      {R"(["start_capture",1,2,"m",3,"e",[],[],[],[],[],null,"o",4,true,[],[],5])",
       "invalid length 17, expected 16 elements in sequence"},
      {R"({"type":"start_capture","pulls":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"start_capture","samples":1000000.0})", "invalid type: floating point `1000000.0`, expected i64"},
      {R"({"type":"start_capture","sample_rate":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"start_capture","state_clock_channel":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"type":"start_capture","logic_levels":["x"]})", "invalid type: string \"x\", expected f32"},
      {R"({"type":"start_capture","differential":[true,1]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"start_capture","industrial":[[true]]})",
       "invalid length 1, expected struct IndustrialDesc with 2 elements"},
      {R"({"type":"start_capture","trigger":{"trig_a":{"kind":"none"}}})", "missing field `trig_b`"},
      {R"({"type":"start_capture","trigger":"none"})", "invalid type: string \"none\", expected struct TriggerRequest"},
      {R"({"type":"start_capture","generator_loop":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"start_capture","mode":"a","mode":"a"})", "duplicate field `mode`"},
      {R"({"type":"tile","id":1,"first":0,"spp":1,"width":10})", "missing field `channels`"},
      {R"({"type":"tile","id":1,"spp":1,"channels":[]})", "missing field `first`"},
      {R"(["tile",1,0,1,10])", "invalid length 4, expected struct variant ClientMsg::Tile with 7 elements"},
      // The generator channels are an object's alone; the array form keeps its seven places.
      {R"(["tile",1,0,1,10,[],false,null,[2]])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"type":"tile","id":1,"first":0,"spp":1,"width":10,"channels":[],"generator_channels":[-1]})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"type":"tile","id":1,"first":"0","spp":1,"width":10,"channels":[]})",
       "invalid type: string \"0\", expected f64"},
      {R"({"type":"tile","id":1,"first":0,"spp":1,"width":10,"channels":[65536]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"type":"tile","id":1,"first":0,"spp":1,"width":10,"channels":[],"generator":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"tile","id":1,"first":0,"spp":1,"width":10,"channels":[],"replay_until":0.5})",
       "invalid type: floating point `0.5`, expected i64"},
      {R"({"type":"vac_tile","id":1,"instance_id":1,"vac_id":9223372036854775808,"first":0,"spp":1,"width":1})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["vac_tile",1,1,1,0,1])", "invalid length 5, expected struct variant ClientMsg::VacTile with 6 elements"},
      {R"({"type":"vacs","id":1,"instance_id":2,"width":"x"})", "(read as vacs)"},
      {R"(["vacs",1])", "invalid length 1, expected struct variant ClientMsg::Vacs with 2 elements"},
      {R"({"type":"next_transition","id":1,"channel":0,"from":0,"dir":128})",
       "invalid value: integer `128`, expected i8"},
      {R"({"type":"next_transition","id":1,"channel":0,"from":0,"dir":-129})",
       "invalid value: integer `-129`, expected i8"},
      {R"({"type":"next_transition","id":1,"channel":0,"from":0,"dir":1.5})",
       "invalid type: floating point `1.5`, expected i8"},
      {R"({"type":"next_transition","id":1,"channel":0,"from":0})", "missing field `dir`"},
      {R"(["next_transition",1,0,0])",
       "invalid length 3, expected struct variant ClientMsg::NextTransition with 5 elements"},
      {R"({"type":"transitions","id":1,"channel":0,"from":0,"to":1,"max":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["transitions",1,0,0])", "invalid length 3, expected struct variant ClientMsg::Transitions with 6 elements"},
      {R"({"type":"stop_capture","samples":"x"})", "(read as stop_capture)"},
      {R"(["stop_capture",{}])", "invalid length 1, expected 0 elements in sequence"},
  });
  // Shared check that nothing but samples was set. It leaves samples to the caller, because one
  // caller expects it absent and another expects 1000000.
  const auto expect_rest_absent = [](const StartCapture& m) {
    EXPECT_FALSE(m.sample_rate);
    const auto& c = m.capture;
    // These have to be absent, not merely zero or false, so that a setting the client did not send
    // stays distinguishable.
    EXPECT_FALSE(c.mode || c.state_clock_channel || c.state_edge || c.trigger || c.operation ||
                 c.generator_samples || c.generator_loop);
    EXPECT_TRUE(c.logic_levels.empty() && c.channel_thresholds.empty() && c.industrial.empty() &&
                c.pulls.empty() && c.probes.empty() && c.channel_io.empty() && c.differential.empty());
  };
  // All the fields are optional, so the bare tag is a full request in either form. The lambda
  // captures by reference in order to call expect_rest_absent.
  both<StartCapture>(R"({"type":"start_capture"})", R"(["start_capture"])", [&](const StartCapture& m) {
    EXPECT_FALSE(m.samples);
    expect_rest_absent(m);
  });
  // One value sets samples and leaves the 15 places after it unset. No object twin is needed, as
  // the point is an array that stops early.
  const auto samples_only = read_as<StartCapture>(R"(["start_capture",1000000])");
  EXPECT_EQ(samples_only.samples, 1000000);
  expect_rest_absent(samples_only);
  // The object gives trigger and mode before samples, so a merged setting may come ahead of the
  // request's own fields. The array fills eleven places, through trigger, with nulls for single
  // values and empty lists for lists, and omits the last five.
  both<StartCapture>(R"({"type":"start_capture","trigger":null,"mode":null,"samples":-5})",
                     R"(["start_capture",-5,null,null,null,null,[],[],[],[],[],null])", [](const StartCapture& m) {
                       EXPECT_EQ(m.samples, -5);
                       EXPECT_FALSE(m.capture.trigger || m.capture.mode);
                     });
  // Sets all 16 fields, each to something that differs from its default, so a field skipped or
  // read into its neighbour shows up below. The nested records mix both forms on purpose: in
  // industrial one entry is an array and the next an object, and trig_a is an object while trig_b
  // is an array in both texts.
  both<StartCapture>(
      R"({"type":"start_capture","samples":100,"sample_rate":50000000,"mode":"STATE","state_clock_channel":3,"state_edge":"dual","logic_levels":[3.3,1],"channel_thresholds":[1.65],"industrial":[[true,"120ohm"],{"enabled":false,"termination":"hi-z"}],"pulls":["up","sideways"],"probes":["Q710"],"trigger":{"trig_a":{"kind":"edge","channel":1,"edge":"rising"},"trig_b":["none"],"sequence":"a_or_b","position":0.5,"mode":"normal"},"operation":"mixed","generator_samples":-1,"generator_loop":true,"channel_io":["output","open_drain"],"differential":[true,false]})",
      R"(["start_capture",100,50000000,"STATE",3,"dual",[3.3,1],[1.65],[[true,"120ohm"],{"enabled":false,"termination":"hi-z"}],["up","sideways"],["Q710"],[{"kind":"edge","channel":1,"edge":"rising"},["none"],"a_or_b",0.5,"normal"],"mixed",-1,true,["output","open_drain"],[true,false]])",
      [](const StartCapture& m) {
        const auto& c = m.capture;
        EXPECT_EQ(m.sample_rate, 50000000u);
        EXPECT_EQ(c.mode, "STATE");
        EXPECT_EQ(c.state_clock_channel, 3);
        EXPECT_EQ(c.state_edge, "dual");
        // The values are compared exactly. That works because 3.3 is read as the nearest float,
        // which is what 3.3f is too. The integer 1 is accepted for a float field.
        EXPECT_EQ(c.logic_levels, (std::vector<float>{3.3f, 1.0f}));
        EXPECT_EQ(c.channel_thresholds, (std::vector<float>{1.65f}));
        // Needed before the two entries are indexed below.
        ASSERT_EQ(c.industrial.size(), 2u);
        EXPECT_TRUE(c.industrial[0].enabled);
        EXPECT_EQ(c.industrial[1].termination, "hi-z");
        // "sideways" is stored like "up": the reader does not judge these words.
        EXPECT_EQ(c.pulls, (std::vector<std::string>{"up", "sideways"}));
        EXPECT_EQ(c.probes, (std::vector<std::string>{"Q710"}));
        // The trigger is optional, so its presence is asserted before it is dereferenced in the
        // lines after this.
        ASSERT_TRUE(c.trigger);
        // The kind is a variant chosen by the text, "edge" here and "none" for the second trigger.
        // The first comes from an object with a "kind" key, the second from an array whose first
        // element is the tag.
        EXPECT_TRUE(std::holds_alternative<TriggerDefDesc::Edge>(c.trigger->trig_a.kind));
        EXPECT_TRUE(std::holds_alternative<TriggerDefDesc::None>(c.trigger->trig_b.kind));
        // 0.5 has an exact binary form, so an equality test on a float is reliable here.
        EXPECT_EQ(c.trigger->position, 0.5f);
        EXPECT_EQ(c.trigger->mode, "normal");
        EXPECT_EQ(c.operation, "mixed");
        // A negative count is read as it is, since the field is signed.
        EXPECT_EQ(c.generator_samples, -1);
        EXPECT_EQ(c.generator_loop, true);
        EXPECT_EQ(c.channel_io, (std::vector<std::string>{"output", "open_drain"}));
        EXPECT_EQ(c.differential, (std::vector<bool>{true, false}));
      });
  // first is given as the integer 12 and reads as 12.0, so clients need not write a decimal point.
  // The width of 100000 is more than a u16 could hold. The array stops after the five required
  // values.
  both<Tile>(R"({"type":"tile","id":7,"first":12,"spp":0.25,"width":100000,"channels":[]})",
             R"(["tile",7,12,0.25,100000,[]])", [](const Tile& m) {
               EXPECT_EQ(m.id, 7u);
               EXPECT_EQ(m.first, 12.0);
               EXPECT_EQ(m.spp, 0.25);
               EXPECT_EQ(m.width, 100000u);
               EXPECT_TRUE(m.channels.empty());
               EXPECT_FALSE(m.generator);
               EXPECT_FALSE(m.replay_until);
             });
  // Uses all seven array places, with a negative fractional first and a negative replay_until.
  // Even a full array leaves generator_channels empty, because that member has no place in it.
  both<Tile>(R"({"type":"tile","id":7,"first":-1.5,"spp":2,"width":8,"channels":[0,3],"generator":true,"replay_until":-4})",
             R"(["tile",7,-1.5,2,8,[0,3],true,-4])", [](const Tile& m) {
               EXPECT_EQ(m.channels, (std::vector<std::uint16_t>{0, 3}));
               EXPECT_TRUE(m.generator);
               EXPECT_EQ(m.replay_until, -4);
               EXPECT_TRUE(m.generator_channels.empty());
             });
  {
    // Read as an object only, because an array cannot carry generator_channels. For that reason
    // both is not used here.
    const auto t = read_as<Tile>(
        R"({"type":"tile","id":7,"first":0,"spp":2,"width":8,"channels":[1],"generator_channels":[0,2],"replay_until":9})");
    EXPECT_EQ(t.channels, (std::vector<std::uint16_t>{1}));
    // Naming generator channels does not switch generator on. The two are read independently, and
    // channels keeps its own list.
    EXPECT_FALSE(t.generator);
    EXPECT_EQ(t.generator_channels, (std::vector<std::uint16_t>{0, 2}));
    EXPECT_EQ(t.replay_until, 9);
  }
  // vac_id is signed and takes -1, unlike id and instance_id. The six values include the required
  // width in last place.
  both<VacTile>(R"({"type":"vac_tile","id":1,"instance_id":2,"vac_id":-1,"first":0,"spp":1,"width":5})",
                R"(["vac_tile",1,2,-1,0,1,5])", [](const VacTile& m) {
                  EXPECT_EQ(m.vac_id, -1);
                  EXPECT_EQ(m.width, 5u);
                });
  both<Vacs>(R"({"type":"vacs","id":1,"instance_id":2})", R"(["vacs",1,2])",
             [](const Vacs& m) { EXPECT_EQ(m.instance_id, 2u); });
  // Takes both ends of the i8 range, -128 and 127, and also 0, which names no direction but is
  // still accepted by the reader.
  for (const char* dir : {"-1", "0", "127", "-128"}) {
    // The raw literal ends after the comma that follows 5, so dir becomes the fourth value and the
    // added bracket closes the array.
    const auto m = read_as<NextTransition>(std::string(R"(["next_transition",1,0,5,)") + dir + "]");
    EXPECT_EQ(m.dir, std::stoi(dir));
    EXPECT_FALSE(m.generator);
  }
  // A null max and an array that ends before it both leave max absent, so a limit of 0 remains a
  // separate value.
  both<Transitions>(R"({"type":"transitions","id":1,"channel":2,"from":-10,"to":10,"max":null})",
                    R"(["transitions",1,2,-10,10])", [](const Transitions& m) {
                      EXPECT_EQ(m.from, -10);
                      EXPECT_FALSE(m.max);
                      EXPECT_FALSE(m.generator);
                    });
  // max is the fifth value and takes the largest u32. The true after it belongs to generator.
  EXPECT_EQ(read_as<Transitions>(R"(["transitions",1,2,-10,10,4294967295,true])").max, 4294967295u);
}

// Covers the script library requests. Its special point is a second sort of optional member, one
// that an object may omit but an array may not.
TEST(ScriptLibraryRequests, Fields) {
  // script_details and open_script_in_editor show the array rule: too few values fail even though
  // the missing members may be null, so a client has to send the nulls. The message for
  // script_details names 3 elements and length 1, the first place not filled. A list of urls is
  // checked element by element, so a number in second place fails. create_script reports the
  // missing `pattern` from inside its capabilities record.
  check({
      {R"({"type":"online_scripts","id":1})", "missing field `refresh`"},
      {R"({"type":"install_scripts","id":1,"urls":[]})", "missing field `overwrite_modified`"},
      {R"({"type":"install_scripts"})", "missing field `id`"},
      {R"({"type":"install_scripts","id":1,"urls":[],"urls":[],"overwrite_modified":false})",
       "duplicate field `urls`"},
      {R"({"type":"install_scripts","id":1,"urls":["a",2],"overwrite_modified":false})",
       "invalid type: integer `2`, expected a string"},
      {R"({"type":"set_script_file_access","id":1,"file_name":"a","enabled":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"script_usage","id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"type":"delete_scripts","id":1,"file_names":"a.js"})", "invalid type: string \"a.js\", expected a sequence"},
      {R"({"type":"script_details","id":1,"file_name":7})", "invalid type: integer `7`, expected a string"},
      {R"(["open_script_in_editor",1,"a"])",
       "invalid length 2, expected struct variant ClientMsg::OpenScriptInEditor with 3 elements"},
      {R"(["script_details",1])", "invalid length 1, expected struct variant ClientMsg::ScriptDetails with 3 elements"},
      {R"(["script_usage"])", "invalid length 0, expected struct variant ClientMsg::ScriptUsage with 1 element"},
      {R"({"type":"create_script","id":1,"file_name":"a","name":"n","author":"a","author_url":"u","description":"d","capabilities":{"decode":true,"trigger":true,"builder":true,"builder_object":true,"demo":true}})",
       "missing field `pattern`"},
      {R"(["create_script",1,"a","n","a","u","d"])",
       "invalid length 6, expected struct variant ClientMsg::CreateScript with 7 elements"},
      {R"({"type":"import_script","id":1,"file_name":"a"})", "missing field `source`"},
      {R"({"type":"import_script_url","id":1})", "missing field `url`"},
      {R"({"type":"set_scripts_dir","path":""})", "missing field `id`"},
      {R"({"type":"sync_scripts","id":1})", "(read as sync_scripts)"},
      {R"(["sync_scripts",1])", "invalid length 1, expected 0 elements in sequence"},
  });
  both<OnlineScripts>(R"({"type":"online_scripts","id":1,"refresh":true})", R"(["online_scripts",1,true])",
                      [](const OnlineScripts& m) { EXPECT_TRUE(m.refresh); });
  // The object leaves out both optional texts, while the array has to write them as nulls. Compare
  // the row above where an array with the id alone is refused.
  both<ScriptDetails>(R"({"type":"script_details","id":1})", R"(["script_details",1,null,null])",
                      [](const ScriptDetails& m) { EXPECT_FALSE(m.file_name || m.url); });
  // Empty texts count as given, so url is present and empty instead of absent.
  EXPECT_EQ(read_as<ScriptDetails>(R"(["script_details",1,"",""])").url, "");
  // The urls are stored in the order sent, and their text is not checked for being an address.
  both<InstallScripts>(R"({"type":"install_scripts","id":4294967295,"urls":["u1","u2"],"overwrite_modified":false})",
                       R"(["install_scripts",4294967295,["u1","u2"],false])", [](const InstallScripts& m) {
                         EXPECT_EQ(m.id, 4294967295u);
                         EXPECT_EQ(m.urls, (std::vector<std::string>{"u1", "u2"}));
                         EXPECT_FALSE(m.overwrite_modified);
                       });
  both<DeleteScripts>(R"({"type":"delete_scripts","id":1,"file_names":[]})", R"(["delete_scripts",1,[]])",
                      [](const DeleteScripts& m) { EXPECT_TRUE(m.file_names.empty()); });
  // Three different values, 7, "a" and "b", make sure the old and the new name are not swapped in
  // the array order. The duplicate request below has the same layout.
  both<RenameScript>(R"({"type":"rename_script","id":7,"file_name":"a","new_file_name":"b"})",
                     R"(["rename_script",7,"a","b"])", [](const RenameScript& m) {
                       EXPECT_EQ(m.id, 7u);
                       EXPECT_EQ(m.file_name, "a");
                       EXPECT_EQ(m.new_file_name, "b");
                     });
  both<DuplicateScript>(R"({"type":"duplicate_script","id":7,"file_name":"a","new_file_name":"b"})",
                        R"(["duplicate_script",7,"a","b"])",
                        [](const DuplicateScript& m) { EXPECT_EQ(m.new_file_name, "b"); });
  // In the raw literals the backslash and the n are two characters, which the JSON parser turns
  // into a line break. In the expected string the C++ compiler does the same, so both sides hold
  // one real newline.
  both<ImportScript>(R"({"type":"import_script","id":1,"file_name":"a.js","source":"// x\n"})",
                     R"(["import_script",1,"a.js","// x\n"])",
                     [](const ImportScript& m) { EXPECT_EQ(m.source, "// x\n"); });
  // The scheme is not examined when the request is read. Code that fetches the url has to decide
  // which ones it supports.
  both<ImportScriptUrl>(R"({"type":"import_script_url","id":1,"url":"ftp://x"})", R"(["import_script_url",1,"ftp://x"])",
                        [](const ImportScriptUrl& m) { EXPECT_EQ(m.url, "ftp://x"); });
  // The capabilities are given by name in the object and by place in the array: decode, trigger,
  // builder, builder_object, demo, pattern. The pattern of true and false values is not symmetric,
  // so reversed order would be noticed.
  both<CreateScript>(
      R"({"type":"create_script","id":1,"file_name":"f.js","name":"N","author":"A","author_url":"U","description":"D","capabilities":{"decode":true,"trigger":false,"builder":true,"builder_object":false,"demo":false,"pattern":true}})",
      R"(["create_script",1,"f.js","N","A","U","D",[true,false,true,false,false,true]])", [](const CreateScript& m) {
        EXPECT_EQ(m.name, "N");
        EXPECT_EQ(m.author_url, "U");
        EXPECT_EQ(m.description, "D");
        EXPECT_TRUE(m.capabilities.decode && m.capabilities.builder && m.capabilities.pattern);
        EXPECT_FALSE(m.capabilities.trigger || m.capabilities.builder_object || m.capabilities.demo);
      });
  // A null editor reads as absent in both forms. The array needs the null, since its third place
  // cannot be left out.
  both<OpenScriptInEditor>(R"({"type":"open_script_in_editor","id":1,"file_name":"a","editor":null})",
                           R"(["open_script_in_editor",1,"a",null])",
                           [](const OpenScriptInEditor& m) { EXPECT_FALSE(m.editor); });
  // Leaving the key out works for an object only, so this case stands outside both. The result has
  // to equal the one with a null.
  const auto without_editor = read_as<OpenScriptInEditor>(R"({"type":"open_script_in_editor","id":1,"file_name":"a"})");
  EXPECT_EQ(without_editor.id, 1u);
  EXPECT_EQ(without_editor.file_name, "a");
  EXPECT_FALSE(without_editor.editor);
  // An empty editor is a present value, which keeps it apart from the two cases above.
  EXPECT_EQ(read_as<OpenScriptInEditor>(R"({"type":"open_script_in_editor","id":1,"file_name":"a","editor":""})").editor,
            "");
  both<ScriptUsage>(R"({"type":"script_usage","id":3})", R"(["script_usage",3])",
                    [](const ScriptUsage& m) { EXPECT_EQ(m.id, 3u); });
  both<SetScriptFileAccess>(R"({"type":"set_script_file_access","id":1,"file_name":"a","enabled":true})",
                            R"(["set_script_file_access",1,"a",true])",
                            [](const SetScriptFileAccess& m) { EXPECT_TRUE(m.enabled); });
  // A path of one blank is returned unchanged, so the reader does not trim text. Whether such a
  // path makes sense is left to later code.
  both<SetScriptsDir>(R"({"type":"set_scripts_dir","id":1,"path":" "})", R"(["set_scripts_dir",1," "])",
                      [](const SetScriptsDir& m) { EXPECT_EQ(m.path, " "); });
}

// Covers autosave, crash reports and the proxy. The proxy's mode is a fixed set of names, unlike
// the free text seen in most other requests.
TEST(ServerRequests, Fields) {
  // The mode is compared with case, so "Direct" fails, and the message lists the accepted names.
  // Members with a default differ from optional ones on null: host refuses it, while client takes
  // it and the read goes on to report the missing `id`. Keys unknown to a kind may hold nested
  // lists and objects, which are skipped whole. fetch_report without values fails at length 0, as
  // only its client is optional.
  check({
      {R"({"type":"set_autosave","enabled":true,"interval_s":300})", "missing field `max_mb`"},
      {R"({"type":"set_autosave"})", "missing field `enabled`"},
      {R"({"type":"set_autosave","enabled":1,"interval_s":300,"max_mb":512})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"set_autosave","enabled":true,"interval_s":-5,"max_mb":512})",
       "invalid value: integer `-5`, expected u32"},
      {R"({"type":"set_autosave","enabled":true,"interval_s":4294967296,"max_mb":512})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["set_autosave",true,300])", "invalid length 2, expected struct variant ClientMsg::SetAutosave with 3 elements"},
      {R"({"type":"discard_autosaves","x":{"y":[null]}})", "(read as discard_autosaves)"},
      {R"({"type":"acknowledge_crashes","id":3,"all":[true,{}]})", "(read as acknowledge_crashes)"},
      {R"(["acknowledge_crashes",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["fetch_report"])", "invalid length 0, expected struct variant ClientMsg::FetchReport with 2 elements"},
      {R"({"type":"fetch_report","client":null})", "missing field `id`"},
      {R"({"type":"fetch_report","id":1,"client":"x"})", "invalid type: string \"x\", expected struct ClientDiag"},
      {R"({"type":"fetch_report","id":1,"client":{"version":"1"}})", "missing field `commit`"},
      {R"({"type":"send_report","id":1})", "missing field `text`"},
      {R"(["send_report",1])", "invalid length 1, expected struct variant ClientMsg::SendReport with 2 elements"},
      {R"({"type":"set_proxy","host":"h"})", "missing field `mode`"},
      {R"({"type":"set_proxy","mode":"direct","port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"type":"set_proxy","mode":"direct","host":null})", "invalid type: null, expected a string"},
      {R"({"type":"set_proxy","mode":"direct","port":1,"port":1})", "duplicate field `port`"},
      {R"({"type":"set_proxy","mode":"Direct"})", "unknown variant `Direct`, expected one of `direct`, `system`, `manual`"},
      {R"(["set_proxy"])", "invalid length 0, expected struct variant ClientMsg::SetProxy with 5 elements"},
      {R"(["set_proxy","direct","h",1,"u","p",6])", "invalid length 6, expected 5 elements in sequence"},
  });
  // An interval at the top of the u32 range and a size of 0 are both accepted. The reader sets no
  // lower or upper limits beyond the type's own.
  both<SetAutosave>(R"({"type":"set_autosave","enabled":true,"interval_s":4294967295,"max_mb":0})",
                    R"(["set_autosave",true,4294967295,0])", [](const SetAutosave& m) {
                      EXPECT_TRUE(m.enabled);
                      EXPECT_EQ(m.interval_s, 4294967295u);
                      EXPECT_EQ(m.max_mb, 0u);
                    });
  // The null client in the object and the array that ends after id must agree.
  both<FetchReport>(R"({"type":"fetch_report","id":7,"client":null})", R"(["fetch_report",7])",
                    [](const FetchReport& m) {
                      EXPECT_EQ(m.id, 7u);
                      EXPECT_FALSE(m.client);
                    });
  // The third way of giving no client, an object without the key. both takes one object text per
  // call, so this one is read separately.
  const auto id_only = read_as<FetchReport>(R"({"type":"fetch_report","id":7})");
  EXPECT_EQ(id_only.id, 7u);
  EXPECT_FALSE(id_only.client);
  // Only the first three members of the client record are given. The array stops after date, and
  // user_agent and log read as empty, as they do for the object without those keys.
  both<FetchReport>(R"({"type":"fetch_report","id":7,"client":{"version":"1","commit":"c","date":"d"}})",
                    R"(["fetch_report",7,["1","c","d"]])", [](const FetchReport& m) {
                      // Stops the lambda when client is absent, since the lines below dereference
                      // it.
                      ASSERT_TRUE(m.client);
                      EXPECT_EQ(m.client->date, "d");
                      EXPECT_TRUE(m.client->user_agent.empty() && m.client->log.empty());
                    });
  both<SendReport>(R"({"type":"send_report","id":1,"text":""})", R"(["send_report",1,""])",
                   [](const SendReport& m) { EXPECT_EQ(m.text, ""); });
  // The mode alone is enough. The host and user are then empty and the port is 0, but the password
  // is absent and not empty, because it is an optional.
  both<SetProxy>(R"({"type":"set_proxy","mode":"system"})", R"(["set_proxy","system"])", [](const SetProxy& m) {
    EXPECT_EQ(m.mode, ProxyMode::system);
    EXPECT_TRUE(m.host.empty() && m.user.empty());
    EXPECT_EQ(m.port, 0);
    EXPECT_FALSE(m.password);
  });
  // A mode may also be written as an object with its name as the one key, holding null or an empty
  // object. The first text uses null, the second {}, and both mean manual. The colon in user stays
  // part of the name and does not split off a password.
  both<SetProxy>(R"({"type":"set_proxy","mode":{"manual":null},"host":"proxy","port":3128,"user":"a:b","password":""})",
                 R"(["set_proxy",{"manual":{}},"proxy",3128,"a:b",""])", [](const SetProxy& m) {
                   EXPECT_EQ(m.mode, ProxyMode::manual);
                   EXPECT_EQ(m.host, "proxy");
                   EXPECT_EQ(m.port, 3128);
                   EXPECT_EQ(m.user, "a:b");
                   // The empty password is present, so a client can say "empty password" as
                   // opposed to "no password".
                   EXPECT_EQ(m.password, "");
                 });
  // A null password reads as absent, which makes it equal to leaving the key out, as in the system
  // case above.
  EXPECT_FALSE(read_as<SetProxy>(R"({"type":"set_proxy","mode":"direct","password":null})").password);
}

}  // namespace
}  // namespace quarvel::protocol
