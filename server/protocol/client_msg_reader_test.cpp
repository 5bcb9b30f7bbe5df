/*
 * Pins down what parse_client_msg accepts and the exact text of its errors, which clients get to
 * see. Most cases are pairs of input and expected text run through error_of, which turns success
 * into text too. Other tests walk the whole tag table and work out the expected error of each kind
 * from its field list, so a kind added to ClientMsg is covered once its tag stands in kAllTags.
 */
#include "protocol/client_msg_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/fields.h"
#include "protocol/client_msg_fields.h"

namespace quarvel::protocol {
namespace {

using namespace request;

// Tags in table order, as the unknown-variant error lists them.
const char* const kAllTags[] = {
    "open_workspace", "probe_file", "load_workspace", "save_workspace", "export_csv", "cancel_io",
    "duplicate_workspace", "set_ui_state", "attach_device", "device_info", "firmware_status", "update_firmware",
    "set_autosave", "discard_autosaves", "fetch_report", "send_report", "acknowledge_crashes", "set_proxy",
    "workspace_list", "clear_log", "close_workspace", "shutdown", "start_capture", "stop_capture", "tile",
    "vac_tile", "vacs", "next_transition", "sync_scripts", "online_scripts", "script_details", "install_scripts",
    "delete_scripts", "rename_script", "duplicate_script", "import_script", "import_script_url", "create_script",
    "open_script_in_editor", "script_usage", "set_script_file_access", "set_scripts_dir", "script_gui",
    "add_decoder", "remove_decoder", "relaunch_decoder", "stop_decoder", "decoder_config", "update_decoder",
    "pattern_gui", "add_pattern", "pattern_config", "update_pattern", "remove_pattern", "set_pattern_enabled",
    "preview_pattern", "resume_pattern", "set_generate_on_trigger", "set_generation_layout",
    "fill_generation_channel", "builder_gui", "add_builder", "builder_config", "update_builder", "remove_builder",
    "rebuild_builder", "detect_baud", "items", "hex_page", "packet_page", "packet_groups", "items_page",
    "hex_page_merged", "hex_find", "add_marker", "move_marker", "move_measure", "remove_marker", "add_measure",
    "set_measure_kinds", "remove_measure", "clear_measures", "clear_annotations", "start_overlay",
    "discard_overlay", "apply_overlay", "overlay_draw", "overlay_move_edge", "overlay_undo", "overlay_redo",
    "transitions", "device_capabilities", "list_devices", "set_device_serial", "ftdi_reset"};

// Rebuilds the tail of the unknown-variant message from kAllTags, so the error text is held
// against the test's own list and order.
std::string all_tags_list() {
  std::string s = "one of ";
  for (std::size_t i = 0; i < std::size(kAllTags); ++i) {
    if (i > 0) s += ", ";
    s += std::string("`") + kAllTags[i] + "`";
  }
  return s;
}

// Gives the error text, or the tag of the kind read in parentheses, so that one string comparison
// covers refusal and acceptance, and a text accepted by mistake shows its kind.
std::string error_of(std::string_view text) {
  auto r = parse_client_msg(text);
  if (r.has_value()) return "(read as " + std::string(client_msg_tag(r->index())) + ")";
  return r.error().display();
}

// Returns the message as kind T. On failure it records the fault and returns a default T, because
// ASSERT macros cannot be used in a function that returns a value; the caller's later checks still
// run, on defaults.
template <class T>
T read_ok(std::string_view text) {
  auto r = parse_client_msg(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r.has_value() ? "" : r.error().display());
  if (!r.has_value() || !std::holds_alternative<T>(*r)) {
    ADD_FAILURE() << text << " is not " << T::kTag;
    return T{};
  }
  return std::get<T>(std::move(*r));
}

struct ErrorCase {
  std::string text;
  std::string error;
};

// EXPECT lets the remaining cases run after a mismatch, and the input is printed to tell which
// case failed.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(ClientMsgEnvelope, TagTableOrder) {
  // The sizes must agree before the loop, which indexes kAllTags by the variant's count; a
  // mismatch ends the test here.
  ASSERT_EQ(std::size(kAllTags), kClientMsgKinds);
  for (std::size_t i = 0; i < kClientMsgKinds; ++i) EXPECT_EQ(client_msg_tag(i), kAllTags[i]);
}

// A scalar in the tag's place is read first and reported at its last byte: `5` in `{"type":5}`
// gives column 9. A list or map is not entered, so the position stays on the byte before it,
// column 8 for `{"type":["tile"]}`. Columns count bytes, not characters: in the last case the two
// bytes of the accented letter put `@` at column 10.
TEST(ClientMsgEnvelope, ErrorsOfTheTextAndTheTagCarryPositions) {
  expect_errors({
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"{}", "missing field `type` at line 1 column 2"},
      {R"({"id":1})", "missing field `type` at line 1 column 8"},
      {"{\n \"id\": 1\n}", "missing field `type` at line 3 column 1"},
      {"[]", "missing field `type` at line 1 column 2"},
      {"[ ]", "missing field `type` at line 1 column 3"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"type":-12})", "invalid type: integer `-12`, expected variant identifier at line 1 column 11"},
      {R"({"type":1.5})", "invalid type: floating point `1.5`, expected variant identifier at line 1 column 11"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier at line 1 column 12"},
      {R"({"type":["tile"]})", "invalid type: sequence, expected variant identifier at line 1 column 8"},
      {R"({"type": {"a":1}})", "invalid type: map, expected variant identifier at line 1 column 9"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {R"({"type":"nope"})", "unknown variant `nope`, expected " + all_tags_list() + " at line 1 column 14"},
      {R"({"type":"Tile"})", "unknown variant `Tile`, expected " + all_tags_list() + " at line 1 column 14"},
      {R"(["tile "])", "unknown variant `tile `, expected " + all_tags_list() + " at line 1 column 8"},
      {R"({"type":"shutdown","type":"shutdown"})", "duplicate field `type` at line 1 column 25"},
      {R"({"type":"shutdown", "type" :5})", "duplicate field `type` at line 1 column 26"},
      {"null", "invalid type: null, expected internally tagged enum ClientMsg at line 1 column 4"},
      {"  \"tile\"", "invalid type: string \"tile\", expected internally tagged enum ClientMsg at line 1 column 8"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum ClientMsg at line 1 column 3"},
      {"12 x", "invalid type: integer `12`, expected internally tagged enum ClientMsg at line 1 column 2"},
      {"false", "invalid type: boolean `false`, expected internally tagged enum ClientMsg at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      // Syntax errors before the tag win; the tag wins over later ones.
      {R"({"id":01,"type":"nope"})", "invalid number at line 1 column 8"},
      {R"({"type":"nope","id":01})", "unknown variant `nope`, expected " + all_tags_list() + " at line 1 column 14"},
      {R"({"type":"shutdown","type":1,)", "duplicate field `type` at line 1 column 25"},
      {R"({"type":"shutdown",})", "trailing comma at line 1 column 20"},
      {R"({"type":"shutdown")", "EOF while parsing an object at line 1 column 18"},
      {R"({"type":"shutdown"} x)", "trailing characters at line 1 column 21"},
      {R"(["shutdown"],)", "trailing characters at line 1 column 13"},
      {R"({"type":"shutdown" "x":1})", "expected `,` or `}` at line 1 column 20"},
      {R"({"type")", "EOF while parsing an object at line 1 column 7"},
      {R"({"type":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"type":})", "expected value at line 1 column 9"},
      {R"({"type":-})", "invalid number at line 1 column 10"},
      {"{\"type\":\"tile\",\n\"x\":\"\xc3\xa9\" @}", "expected `,` or `}` at line 2 column 10"},
  });
}

TEST(ClientMsgEnvelope, NestingLimitCountsTheRequestItself) {
  // The object takes one level and the 126 arrays bring the depth to 127, which still reads. One
  // more array makes 128 and fails. The text before the brackets is 23 bytes long, so the 127th
  // bracket stands at column 150, where the error is reported.
  const std::string ok = R"({"type":"shutdown","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(error_of(ok), "(read as shutdown)");
  const std::string deep = R"({"type":"shutdown","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 150");
}

// The same missing `path` is reported with and without text after the request, since the end of
// the text is checked only once the fields have been read. In the array form the length leaves the
// tag out, hence 0 for `["load_workspace"]`.
TEST(ClientMsgEnvelope, FieldErrorsHaveNoPositionAndWinOverTrailingText) {
  expect_errors({
      {"{\n\"type\":\"load_workspace\"\n}", "missing field `path`"},
      {R"({"type":"load_workspace"} trailing)", "missing field `path`"},
      {R"(["load_workspace"] x)", "invalid length 0, expected struct variant ClientMsg::LoadWorkspace with 1 element"},
      {"{\"type\":\"shutdown\"} \n", "(read as shutdown)"},
  });
}

// `{"type":tag}` either reads (no required field) or names the first
// required field; `[tag]` either reads or fails at the first field that
// must have an element.
void check_first_missing_field(std::size_t index) {
  const std::string tag(client_msg_tag(index));
  auto obj = parse_client_msg(R"({"type":")" + tag + "\"}");
  auto arr = parse_client_msg("[\"" + tag + "\"]");
  const auto kind = client_msg_kind_fields(index);
  const auto& fields = kind.fields;
  std::string want_obj, want_arr;
  // Stops at the first required field in table order; if there is none, `want_obj` stays empty and
  // the bare object must read.
  for (std::size_t i = 0; i < fields.size() && want_obj.empty(); ++i) {
    if (fields[i].presence == json::Presence::required) want_obj = "missing field `" + std::string(fields[i].key) + "`";
  }
  const std::size_t n = kind.array_fields;  // the array form's places
  // An optional field may be missing from an object but needs an element in an array, so it fails
  // here and not in the loop above. Defaulted fields are passed over. The index i equals the
  // number of elements needed before the failing one: if the first place is required, the error
  // says invalid length 0.
  for (std::size_t i = 0; i < n && want_arr.empty(); ++i) {
    const auto p = fields[i].presence;
    if (p == json::Presence::required || p == json::Presence::optional) {
      want_arr = "invalid length " + std::to_string(i) + ", expected struct variant ClientMsg::" +
                 wire::camel_case(tag) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }
  }
  if (want_obj.empty()) {
    // ASSERT leaves only this helper, so the caller's loop still goes on to the next kind; it also
    // keeps `obj->index()` from being reached without a value.
    ASSERT_TRUE(obj.has_value()) << tag << ": " << obj.error().display();
    EXPECT_EQ(obj->index(), index);
  } else {
    ASSERT_FALSE(obj.has_value()) << tag;
    EXPECT_EQ(obj.error().display(), want_obj);
  }
  if (want_arr.empty()) {
    ASSERT_TRUE(arr.has_value()) << tag << ": " << arr.error().display();
    EXPECT_EQ(arr->index(), index);
  } else {
    ASSERT_FALSE(arr.has_value()) << tag;
    EXPECT_EQ(arr.error().display(), want_arr);
  }
}

// Runs over every index of ClientMsg, so a new kind is checked against its own field table without
// a case written for it.
TEST(ClientMsgEnvelope, EveryKindReadsOrNamesItsFirstMissingField) {
  for (std::size_t index = 0; index < kClientMsgKinds; ++index) check_first_missing_field(index);
}

// Object members are ignored here even when nested or repeated, as with the two `a` keys. An array
// may hold nothing after the tag, not even null, and the reported length counts just those extra
// elements: 2 for `["overlay_undo",1,2]`.
TEST(ClientMsgEnvelope, FieldlessKinds) {
  expect_errors({
      {R"({"type":"stop_capture","a":[1,{"b":null}],"a":5,"id":"x"})", "(read as stop_capture)"},
      {R"(["shutdown"])", "(read as shutdown)"},
      {R"(["shutdown",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["overlay_undo",1,2])", "invalid length 2, expected 0 elements in sequence"},
      {R"(["discard_autosaves",null])", "invalid length 1, expected 0 elements in sequence"},
  });
}

// The other members reach the field reader in text order with the tag taken out. In the last case
// the first `id` holds a string, and its type error is reported before the second `id` can count
// as a duplicate.
TEST(ClientMsgEnvelope, TagMayStandAnywhereAndOtherKeysKeepTheirOrder) {
  auto m = read_ok<SetUiState>(R"({"state":"a","mark_dirty":true,"type":"set_ui_state"})");
  EXPECT_EQ(m.state, "a");
  EXPECT_TRUE(m.mark_dirty);
  expect_errors({
      {R"({"id":1,"id":2,"type":"workspace_list"})", "duplicate field `id`"},
      {R"({"id":"x","type":"workspace_list","id":3})", "invalid type: string \"x\", expected u32"},
  });
}

}  // namespace
}  // namespace quarvel::protocol
