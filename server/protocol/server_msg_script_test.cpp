/*
 * Holds the script library messages to their exact JSON text. Two script descriptions and two form
 * items are built first and then placed inside messages in a table for expect_golden, which has
 * empty, failed and null variants beside the filled ones. A second test sends one form item per
 * item type through server_msg_to_json and looks for the type's text. Expected texts are raw
 * strings, so a backslash in them is a backslash in the output and not a C++ escape.
 */
#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

TEST(ServerMsg, ScriptLibraryMessages) {
  // The quotes around async must come out escaped with a backslash. The six flags follow the order
  // of ScriptCaps, which makes decode and builder_object the two that are set; the last two values
  // are modified and file_access.
  const LibraryScriptInfo uart{"uart.js", "UART", "1.2", "Ann", "Serial \"async\" decoder", "https://x/uart",
                               {true, false, false, true, false, false}, "https://x/dl/uart.js", true, false};
  // The flags are the exact inverse of those in uart, so between them each capability is seen as
  // true and as false. The line break in the release notes must be written as a backslash and an
  // n, because a JSON string cannot hold a raw newline.
  const ScriptDetailInfo spi{"", "", "https://x/dl/spi.js", "SPI", "3", "Bo", "d", "h", "first\nsecond",
                             {false, true, true, false, true, true}};
  // Filled by member name so that untouched fields keep their defaults; parent_id, unit and
  // engineering_value are expected as "" with their keys still present.
  GuiItem combo;
  combo.id = "ch";
  combo.item_type = GuiItemType::ch_selector;
  combo.caption = "Channel";
  combo.value = "0";
  combo.combo_items = {"CH1", "CH2"};
  combo.def_ch_name = "RX";
  // A negative page number keeps its sign in the output; eng leaves the field alone and is
  // expected to show 0.
  combo.page_id = -1;
  GuiItem eng;
  eng.id = "AUTO1";
  eng.item_type = GuiItemType::engineering_input;
  eng.parent_id = "tab";
  eng.unit = "Hz";
  // The number travels as text, so the output has "1.5" in quotes. It is separate from value,
  // which stays empty for this item.
  eng.engineering_value = "1.5";
  eng.file_extension = "";
  // Optional fields that hold nothing are expected as null, not left out. For ScriptGui the text
  // "" gives null as well, so ids 13 and 14 show the same error value from different input.
  // ScriptOpResult 9 keeps error null although one script failed, while 8 has an error and three
  // empty lists.
  const Golden table[] = {
      {"scripts", Scripts{{uart}, "/data/scripts-library-v3", false, std::nullopt},
       R"j({"type":"scripts","scripts":[{"file_name":"uart.js","name":"UART","version":"1.2","author":"Ann","description":"Serial \"async\" decoder","help_url":"https://x/uart","capabilities":{"decode":true,"trigger":false,"builder":false,"builder_object":true,"demo":false,"pattern":false},"origin_url":"https://x/dl/uart.js","modified":true,"file_access":false}],"library_dir":"/data/scripts-library-v3","library_dir_pinned":false,"vscode_path":null})j"},
      {"scripts of an empty pinned library", Scripts{{}, "/opt/s", true, "/usr/bin/code"},
       R"j({"type":"scripts","scripts":[],"library_dir":"/opt/s","library_dir_pinned":true,"vscode_path":"/usr/bin/code"})j"},
      {"script_sync started", ScriptSync{ScriptSyncStatus::started, 0, 0, 0, 0, std::nullopt},
       R"j({"type":"script_sync","status":"started","downloaded":0,"updated":0,"skipped":0,"failed":0,"error":null})j"},
      {"script_sync offline", ScriptSync{ScriptSyncStatus::offline, 0, 0, 0, 0, "network: connection refused"},
       R"j({"type":"script_sync","status":"offline","downloaded":0,"updated":0,"skipped":0,"failed":0,"error":"network: connection refused"})j"},
      {"script_sync done", ScriptSync{ScriptSyncStatus::done, 3, 1, 20, 2, std::nullopt},
       R"j({"type":"script_sync","status":"done","downloaded":3,"updated":1,"skipped":20,"failed":2,"error":null})j"},
      {"script_file_access_request", ScriptFileAccessRequest{"log.js", "/etc/passwd"},
       R"j({"type":"script_file_access_request","file_name":"log.js","path":"/etc/passwd"})j"},
      {"online_scripts fetched by the server, offline", OnlineScripts{0, {}, "parse: unexpected end of file"},
       R"j({"type":"online_scripts","id":0,"scripts":[],"error":"parse: unexpected end of file"})j"},
      {"online_scripts",
       OnlineScripts{4, {{"I2C", "2.0", "Cy", "https://x/dl/i2c.js", "Two-wire", "https://x/i2c", "faster"}},
                     std::nullopt},
       R"j({"type":"online_scripts","id":4,"scripts":[{"name":"I2C","version":"2.0","author":"Cy","url":"https://x/dl/i2c.js","description":"Two-wire","help_url":"https://x/i2c","release_notes":"faster"}],"error":null})j"},
      {"script_details naming neither", ScriptDetails{5, std::nullopt, "neither a file name nor a URL"},
       R"j({"type":"script_details","id":5,"details":null,"error":"neither a file name nor a URL"})j"},
      {"script_details of a broken job", ScriptDetails{8, std::nullopt, "script details task panicked"},
       R"j({"type":"script_details","id":8,"details":null,"error":"script details task panicked"})j"},
      {"script_details", ScriptDetails{6, spi, std::nullopt},
       R"j({"type":"script_details","id":6,"details":{"file_name":"","path":"","url":"https://x/dl/spi.js","name":"SPI","version":"3","author":"Bo","description":"d","help_url":"h","release_notes":"first\nsecond","capabilities":{"decode":false,"trigger":true,"builder":true,"builder_object":false,"demo":true,"pattern":true}},"error":null})j"},
      {"script_op_result of one script", ScriptOpResult{7, std::nullopt, {"new.js"}, {}, {}},
       R"j({"type":"script_op_result","id":7,"error":null,"affected":["new.js"],"skipped_modified":[],"failed":[]})j"},
      {"script_op_result of a broken install", ScriptOpResult{8, "install task panicked", {}, {}, {}},
       R"j({"type":"script_op_result","id":8,"error":"install task panicked","affected":[],"skipped_modified":[],"failed":[]})j"},
      {"script_op_result of many", ScriptOpResult{9, std::nullopt, {"a.js"}, {"b.js"}, {"c.js: 404"}},
       R"j({"type":"script_op_result","id":9,"error":null,"affected":["a.js"],"skipped_modified":["b.js"],"failed":["c.js: 404"]})j"},
      {"script_usage with nothing in use", ScriptUsage{10, {}}, R"j({"type":"script_usage","id":10,"usage":[]})j"},
      {"script_usage", ScriptUsage{11, {{"uart.js", 3, 2}}},
       R"j({"type":"script_usage","id":11,"usage":[{"file_name":"uart.js","instances":3,"workspaces":2}]})j"},
      {"script_gui that failed at once", ScriptGui{12, 1, 0, {}, "SyntaxError: unexpected token", {}},
       R"j({"type":"script_gui","id":12,"n_pages":1,"page":0,"items":[],"error":"SyntaxError: unexpected token","logs":[]})j"},
      {"script_gui with an empty failure text", ScriptGui{13, 2, 1, {combo, eng}, "", {"drawn"}},
       R"j({"type":"script_gui","id":13,"n_pages":2,"page":1,"items":[{"id":"ch","item_type":"ch_selector","caption":"Channel","parent_id":"","value":"0","combo_items":["CH1","CH2"],"unit":"","engineering_value":"","def_ch_name":"RX","file_extension":"","page_id":-1},{"id":"AUTO1","item_type":"engineering_input","caption":"","parent_id":"tab","value":"","combo_items":[],"unit":"Hz","engineering_value":"1.5","def_ch_name":"","file_extension":"","page_id":0}],"error":null,"logs":["drawn"]})j"},
      {"script_gui without error", ScriptGui{14, 1, 0, {}, std::nullopt, {}},
       R"j({"type":"script_gui","id":14,"n_pages":1,"page":0,"items":[],"error":null,"logs":[]})j"},
  };
  expect_golden(table);
}

// Every item type has its own text.
TEST(ServerMsg, GuiItemTypeTexts) {
  // Indexed by enumerator value: texts[2] is "ch_selector", the text required for
  // static_cast<GuiItemType>(2). The array has 16 entries to match the loop bound, and the two
  // must change together.
  const char* texts[] = {"combo",      "baud_selector", "ch_selector",           "separator",
                         "text_input", "info_label",    "checkbox",              "file_save",
                         "file_load",  "tab",           "hidden_txt",            "hidden_int",
                         "selectable_containers",       "container",             "directory",
                         "engineering_input"};
  for (int i = 0; i < 16; ++i) {
    // A fresh item in each pass leaves the type as the one thing that differs between the
    // messages.
    GuiItem item;
    item.item_type = static_cast<GuiItemType>(i);
    std::string text = server_msg_to_json(server_msg::ScriptGui{0, 1, 0, {item}, std::nullopt, {}});
    // The key and the closing quote belong to the searched text, so a type name cannot match as
    // the mere start of a longer one. On failure the whole message is printed.
    EXPECT_NE(text.find(std::string("\"item_type\":\"") + texts[i] + "\""), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quarvel
