/*
 * Checks form evaluation end to end by handing small JavaScript forms to run_gui_eval and
 * comparing the items, messages and refusal that come back. Import cases first write library
 * scripts into a temporary folder and point the request at it. Other cases skip the evaluation run
 * and call the description, the number formatting, the page count clamp or a script frame
 * directly. Order matters in many expectations, since items and messages are compared in the order
 * the script caused them.
 */
#include "script/gui/gui_eval.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "script/api/common_api.h"
#include "script/gui/gui_description.h"
#include "script/run/script_frame.h"

namespace quarvel::script {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

GuiEvalRequest request(std::string source, GuiKind kind = GuiKind::decoder) {
  GuiEvalRequest r;
  r.source = std::move(source);
  r.kind = kind;
  r.context.device_name = "Demo";
  r.context.sample_rate = 1000000;
  r.context.channel_count = 8;
  return r;
}

// A library folder of its own for one test.
struct Library {
  std::filesystem::path dir;
  // Clears what an aborted earlier run may have left. The name must differ between tests, or one
  // would delete the other's files.
  explicit Library(const char* name) : dir(std::filesystem::path(::testing::TempDir()) / name) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Library() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
};

std::vector<std::string> ids(const std::vector<GuiItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// The form imports b at depth 0, b imports c at 1, c imports d at 2 and d imports e at 3, the last
// depth allowed. By then the depth is 4, so e's import of f.js is refused and leaves one line.
TEST(GuiImport, ChainsNestFourDeepOnThePageBeingDrawn) {
  Library lib("gui_import_chain");
  // b imports c, ... e imports f: e is the fourth import and is drawn, f is not.
  const char* names[] = {"b", "c", "d", "e", "f"};
  for (int i = 0; i < 5; ++i) {
    std::string body = std::string("Quarvel.gui_add_text_input('") + names[i] + "', 'page ' + p);";
    if (i < 4) body += std::string("Quarvel.gui_import_from_decoder('") + names[i + 1] + ".js');";
    lib.write(std::string(names[i]) + ".js", "function on_draw_gui_decoder(p) {" + body + "}");
  }
  auto r = request(R"js(
    function on_get_n_pages_gui_decoder() { return 2; }
    function on_draw_gui_decoder(p) {
      Quarvel.gui_add_new_tab('T' + p);
      if (p == 1) Quarvel.gui_import_from_decoder('b.js');
    })js");
  r.scripts_dir = lib.dir;
  // Mode 0 shows page 1, which draws page 0 first; the tab of page 0 is why AUTO0 heads the list.
  r.request = {0, 1};
  auto res = run_gui_eval(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_THAT(ids(res->items), ElementsAre("AUTO0", "AUTO1", "b", "c", "d", "e"));
  for (size_t i = 2; i < res->items.size(); ++i) {
    EXPECT_EQ(res->items[i].page_id, 1) << i;
    EXPECT_EQ(res->items[i].caption, "page 1") << i;
    // The tabs opened by page 0 and page 1 were never closed: the innermost holds them.
    EXPECT_EQ(res->items[i].parent_id, "AUTO1") << i;
  }
  EXPECT_THAT(res->messages, ElementsAre("[error] gui_import: max depth reached (f.js)"));
}

// Nine imports: three work and six fail, each failure leaving one line in call order while the
// form draws on to its last field.
TEST(GuiImport, EachKindDrawsItsEntryAndFailuresAreLines) {
  Library lib("gui_import_kinds");
  lib.write("trig.js", "function on_draw_gui_trigger(p) { Quarvel.gui_add_check_box('edge', 'Edge', true); }");
  lib.write("gen.js", "function on_draw_gui_signal_builder(p) { Quarvel.gui_add_hidden_field('n', 7); }");
  lib.write("broken.js", "function on_draw_gui_decoder(p) { throw new Error('no form'); }");
  // A lone 0xE9 byte is Latin-1 text and not valid UTF-8, so reading has to replace it.
  lib.write("latin.js", "function on_draw_gui_decoder(p) { Quarvel.gui_add_info_label('caf\xe9'); }");
  auto r = request(R"js(
    function on_draw_gui_decoder(p) {
      Quarvel.gui_import_from_trigger('trig.js');
      Quarvel.gui_import_from_builder('gen.js');
      Quarvel.gui_import_from_decoder('latin.js');
      Quarvel.gui_import_from_decoder('trig.js');
      Quarvel.gui_import_from_decoder('../trig.js');
      Quarvel.gui_import_from_decoder('sub/trig.js');
      Quarvel.gui_import_from_decoder('sub\\trig.js');
      Quarvel.gui_import_from_decoder('missing.js');
      Quarvel.gui_import_from_decoder('broken.js');
      Quarvel.gui_add_text_input('after', 'After');
    })js");
  r.scripts_dir = lib.dir;
  auto res = run_gui_eval(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_THAT(ids(res->items), ElementsAre("edge", "n", "info_label", "after"));
  EXPECT_EQ(res->items[1].item_type, GuiItemType::hidden_int);
  EXPECT_EQ(res->items[2].caption, "caf\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  ASSERT_EQ(res->messages.size(), 6u);
  EXPECT_EQ(res->messages[0], "[error] gui_import: on_draw_gui_decoder not found in trig.js");
  EXPECT_EQ(res->messages[1], "[error] gui_import: invalid file name \"../trig.js\"");
  EXPECT_EQ(res->messages[2], "[error] gui_import: invalid file name \"sub/trig.js\"");
  EXPECT_EQ(res->messages[3], "[error] gui_import: invalid file name \"sub\\trig.js\"");
  EXPECT_EQ(res->messages[4], "[error] gui_import: cannot read missing.js: No such file or directory");
  EXPECT_THAT(res->messages[5], HasSubstr("[error] gui_import: "));
  EXPECT_THAT(res->messages[5], HasSubstr("no form"));
}

// The import runs until its ten-second limit stops it, so this case is slow. The form itself must
// survive that and still add its own field.
TEST(GuiImport, AnImportThatNeverEndsIsStoppedByItsOwnDeadline) {
  Library lib("gui_import_endless");
  lib.write("endless.js", "function on_draw_gui_decoder(p) { for (;;) {} }");
  auto r = request(R"js(
    function on_draw_gui_decoder(p) {
      Quarvel.gui_import_from_decoder('endless.js');
      Quarvel.gui_add_text_input('after', 'After');
    })js");
  r.scripts_dir = lib.dir;
  auto res = run_gui_eval(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_THAT(ids(res->items), ElementsAre("after"));
  ASSERT_EQ(res->messages.size(), 1u);
  EXPECT_THAT(res->messages[0], HasSubstr("[error] gui_import: "));
}

// The second number is the count of significant digits: 12345 with six gives 12.3450 k. The prefix
// has to fit the rounded value, so 999.96 with three digits is 1.00 k and not 1000. Without a
// prefix the space stays, as in "0.00 ". The bytes C2 B5 are the micro sign in UTF-8.
TEST(EngineeringNotation, Examples) {
  struct Case {
    double v;
    int d;
    const char* text;
  } cases[] = {{1234.5, 3, "1.23 k"},    {1000, 3, "1.00 k"},         {999.96, 3, "1.00 k"},
               {0.5, 3, "500 m"},        {12345, 6, "12.3450 k"},     {-0.0000472, 4, "-47.20 \xC2\xB5"},
               {0, 3, "0.00 "},          {1e20, 3, "100 "},           {-1e-12, 3, "-0.00 "}};
  for (const auto& c : cases) EXPECT_EQ(engineering_notation(c.v, c.d), c.text) << c.v;
}

// A missing count, NaN and anything below 1 give one page, fractions are cut off (2.9 gives 2) and
// 64 is the ceiling. A count of 0 would wrap round in the evaluation loop, which subtracts 1 in
// unsigned arithmetic.
TEST(PageCount, Clamping) {
  EXPECT_EQ(clamp_page_count(std::nullopt), 1u);
  for (double v : {0.0, -3.0, 0.5, std::nan("")}) EXPECT_EQ(clamp_page_count(v), 1u) << v;
  EXPECT_EQ(clamp_page_count(2.9), 2u);
  EXPECT_EQ(clamp_page_count(1000), 64u);
  EXPECT_EQ(clamp_page_count(65), 64u);
}

// Validates a two-page form, with the page count given as text. Each evaluation call prints what
// it can read, so the messages show which values were in place at that moment: on page 0 the field
// `f` is not drawn yet and reads as undefined.
TEST(GuiEval, DrawsEveryPageAppliesValuesAndEvaluates) {
  auto r = request(R"js(
    function on_get_n_pages_gui_decoder() { return '2'; }
    function on_draw_gui_decoder(p) {
      if (p == 0) {
        Quarvel.gui_add_ch_selector('ch', 'Channel', 'RX');
        Quarvel.gui_add_combo_box('parity', 'Parity');
        Quarvel.gui_add_item_to_combo_box('none');
        Quarvel.gui_add_item_to_combo_box('even', true);
      } else {
        Quarvel.gui_add_engineering_form_input_box('f', 'Freq', 0.001, 1000, 0.0047, 'Hz');
        Quarvel.gui_add_check_box('inv', 'Invert');
      }
      Quarvel.set_script_instance_name('UART ' + Quarvel.get_device_name());
    }
    function on_eval_gui_decoder(p) {
      Quarvel.console_info_msg('eval ' + p + ' ' + Quarvel.gui_get_value('parity') + ' ' + Quarvel.gui_get_value('f'));
      return '';
    })js");
  // Parity index 0 overrides the preselected `even`. For the frequency, 2 picks the third prefix,
  // k, and 3 is the number before it, so the script reads 3000.
  r.values = {{"parity", "0", std::nullopt}, {"f", "2", std::string("3")}};
  auto res = run_gui_eval(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->n_pages, 2u);
  EXPECT_EQ(res->page, 1u);
  EXPECT_EQ(res->refusal, "");
  EXPECT_EQ(res->instance_name, "UART Demo");
  ASSERT_EQ(res->items.size(), 4u);
  EXPECT_EQ(res->items[0].value, "-1");
  EXPECT_EQ(res->items[1].combo_items, (std::vector<std::string>{"none", "even"}));
  // The prefixes cover the range from 0.001 to 1000; the empty one in the middle stands for plain
  // units.
  EXPECT_EQ(res->items[2].combo_items, (std::vector<std::string>{"m", "", "k"}));
  EXPECT_EQ(res->items[2].page_id, 1);
  EXPECT_EQ(res->items[3].value, "False");
  // Page 1's values apply once page 1 is drawn.
  EXPECT_THAT(res->messages, ElementsAre("[error] gui_get_value: unknown id \"f\"", "[info] eval 0 0 undefined",
                                         "[info] eval 1 0 3000"));
}

// An optional argument given as undefined is the same as one left out.
TEST(GuiEval, UndefinedOptionalArgumentsAreLeftOut) {
  // Runs one script that appends `rest` to builder calls taking an optional argument. `rest` is
  // empty or starts with a comma and a space, because it follows other arguments; the separator
  // has none before it, so there the first two characters are cut.
  auto form = [](const std::string& rest) {
    auto res = run_gui_eval(request("function on_draw_gui_decoder() {"
                                    "  const q = Quarvel;"
                                    "  q.gui_add_ch_selector('ch', 'Channel', 'RX'" + rest + ");"
                                    "  q.gui_add_engineering_form_input_box('f', 'F', 1, 9, 2" + rest + ");"
                                    "  q.gui_add_combo_box('c', 'C'); q.gui_add_item_to_combo_box('a'" + rest + ");"
                                    "  q.gui_add_baud_selector('b', 'Baud'" + rest + ");"
                                    "  q.gui_add_text_input('t', 'Text'" + rest + ");"
                                    "  q.gui_add_check_box('k', 'Check'" + rest + ");"
                                    "  q.gui_add_file_save('s', 'Save'" + rest + ");"
                                    "  q.gui_add_file_load('l', 'Load'" + rest + ");"
                                    "  q.gui_add_separator(" + rest.substr(rest.empty() ? 0 : 2) + ");"
                                    "  q.gui_add_new_tab('T'" + rest + "); q.gui_end_tab();"
                                    "}"));
    EXPECT_TRUE(res) << res.error();
    return res ? res->items : std::vector<GuiItem>{};
  };
  const auto left_out = form("");
  // Ten items from eleven adding calls: the combo box entry extends its box.
  ASSERT_EQ(left_out.size(), 10u);
  EXPECT_EQ(form(", undefined"), left_out);
  EXPECT_EQ(left_out[4].value, "");
  EXPECT_EQ(left_out[5].value, "False");
  // Proves that an extra argument can change the form; otherwise the equality above would mean
  // nothing.
  EXPECT_NE(form(", 'x'"), left_out);
}

// Page 0 answers null, which counts as accepted, page 1 refuses, and page 2 is therefore not
// drawn. The other three cases end in an error instead of a result: no draw function for the
// requested kind, a thrown value and a loop stopped by the deadline.
TEST(GuiEval, RefusalMissingDrawAndFailures) {
  auto refused = run_gui_eval(request("function on_draw_gui_decoder() {}\n"
                                      "function on_get_n_pages_gui_decoder() { return 3; }\n"
                                      "function on_eval_gui_decoder(p) { return p == 1 ? 'pick a channel' : null; }"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->refusal, "pick a channel");
  EXPECT_EQ(refused->refused_page, 1u);
  EXPECT_EQ(refused->page, 1u);

  auto missing = run_gui_eval(request("var x;", GuiKind::signal_builder));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "on_draw_gui_signal_builder not found");

  auto thrown = run_gui_eval(request("function on_draw_gui_decoder() { throw 'no'; }"));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "no");

  auto endless = run_gui_eval(request("function on_draw_gui_decoder() { for (;;) {} }"));
  ASSERT_FALSE(endless);
  EXPECT_THAT(endless.error(), ::testing::StartsWith("interrupted"));
}

// Only the pages before the shown one are evaluated.
TEST(GuiEval, ShowingAPage) {
  auto r = request("function on_get_n_pages_gui_decoder() { return 5; }\n"
                   "function on_draw_gui_decoder(p) { Quarvel.gui_add_info_label('p' + p); }\n"
                   "function on_eval_gui_decoder(p) { Quarvel.console_info_msg('e' + p); }");
  // Page 9 of five is cut to page 4. Pages 0 to 4 are drawn, giving five labels, but page 4 itself
  // is not evaluated.
  r.request = {0, 9};
  auto res = run_gui_eval(r);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->page, 4u);
  EXPECT_EQ(res->items.size(), 5u);
  EXPECT_THAT(res->messages, ElementsAre("[info] e0", "[info] e1", "[info] e2", "[info] e3"));
}

// Two calls to trs_get_next give one line, and a call through the lowercase alias is reported
// under `Quarvel` as well. A decoder has no builder functions, so builder_get_sample_rate is
// unknown here.
TEST(GuiEval, UnknownNamesAndKindFigures) {
  auto res = run_gui_eval(request(R"js(
    function on_draw_gui_decoder() {
      Quarvel.trs_get_next(0); Quarvel.trs_get_next(1); quarvel.builder_get_sample_rate();
      Quarvel.console_info_msg(typeof Quarvel[Symbol.iterator] + ' ' + Quarvel.PacketColors.Preamble.Title + ' ' +
                               Quarvel.PacketMaxWidth.Content);
    })js"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_THAT(res->messages, ElementsAre("[error] Quarvel.trs_get_next is not available during GUI build",
                                         "[error] Quarvel.builder_get_sample_rate is not available during GUI build",
                                         "[info] function #fffd01 30"));
  // A pattern generator gets fixed figures, not the request's sample rate of 1000000.
  auto pg = run_gui_eval(request("function on_draw_gui_pattern_generator() {"
                                 " Quarvel.console_info_msg(Quarvel.builder_get_sample_rate() + ' ' +"
                                 " Quarvel.builder_get_max_chunk_size()); }",
                                 GuiKind::pattern_generator));
  ASSERT_TRUE(pg) << pg.error();
  EXPECT_THAT(pg->messages, ElementsAre("[info] 125000000 57500"));
}

TEST(GuiEval, ConsoleKeepsTwoHundredLinesButBuilderErrorsStay) {
  auto res = run_gui_eval(request(R"js(
    function on_draw_gui_decoder() {
      for (let i = 0; i < 250; i++) Quarvel.console_info_msg(i);
      Quarvel.gui_add_new_selectable_containers_group('g', 'G');
      Quarvel.gui_add_text_input('t', 'T');
    })js"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->messages.size(), 201u);
  EXPECT_THAT(res->messages.back(), HasSubstr("Cannot add GUI elements directly inside a selectable containers group"));
}

// Calls the builder methods without a script. A container may only open directly in a group, a
// group refuses ordinary elements placed straight into it, and end() acts only on the innermost
// open element.
TEST(GuiDescription, ContainersGroupsAndTheirRules) {
  GuiDescription d;
  d.add_tab("Main", true);
  d.add_container("outside", false);  // a tab is innermost: refused
  d.add_containers_group("mode", "Mode");
  d.add_text_input("t", "T", "");   // a group is innermost: refused
  d.add_container("A", true);
  d.add_text_input("a1", "A1", "x");
  d.end(ContainerKind::tab);        // not the innermost: ignored
  d.end(ContainerKind::container);
  d.add_container("B", true);
  d.end(ContainerKind::container);
  d.end(ContainerKind::group);
  d.end(ContainerKind::tab);
  ASSERT_EQ(d.items.size(), 5u);
  EXPECT_EQ(d.items[0].id, "AUTO0");
  EXPECT_EQ(d.items[0].combo_items, (std::vector<std::string>{}));  // a group in a tab is top level
  // The refused container used up no number: the tab took AUTO0 and container A still got AUTO1.
  EXPECT_EQ(d.items[1].combo_items, (std::vector<std::string>{"AUTO1", "AUTO2"}));
  EXPECT_EQ(d.items[1].value, "AUTO2");  // the later selected container wins
  EXPECT_EQ(d.items[2].combo_items, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(d.items[3].parent_id, "AUTO1");
  // The group's value is stored as the container's id and read as its position: AUTO2 is second,
  // hence 1.
  EXPECT_EQ(std::get<int32_t>(*d.value_of("mode")), 1);
  EXPECT_THAT(d.messages, ElementsAre("[error] trying to add a container outside a container group",
                                      HasSubstr("Cannot add GUI elements directly inside a selectable")));
  EXPECT_TRUE(d.open.empty());
}

// Two fields share the id `h`. Reading gives 12 and writing changes item 0, so the first one added
// answers for both.
TEST(GuiDescription, ValuesHiddenFieldsAndFirstMatch) {
  GuiDescription d;
  d.add_hidden_field("h", hidden_number_text(12.0), true);
  d.add_hidden_field("h2", hidden_number_text(1.5), true);
  d.add_hidden_field("h", "second", false);
  d.add_file_item(false, "in", "Input", "*.csv");
  d.add_separator("");
  d.add_item_to_combo_box("x", true);  // extends the separator
  d.set_value("in", "C:/data.csv", std::nullopt);
  EXPECT_EQ(d.items[0].value, "12");
  EXPECT_EQ(d.items[1].value, "1.5");
  EXPECT_EQ(std::get<int32_t>(*d.value_of("h")), 12);
  // The stored text is 1.5, which is no whole number, and such a numeric hidden field reads as 0.
  EXPECT_EQ(std::get<int32_t>(*d.value_of("h2")), 0);
  // Without file access the script gets the item's id in place of the path; the path itself is
  // kept and appears once access is granted.
  EXPECT_EQ(std::get<std::string>(*d.value_of("in")), "in");
  d.access_granted = true;
  EXPECT_EQ(std::get<std::string>(*d.value_of("in")), "C:/data.csv");
  EXPECT_EQ(d.items[4].combo_items, (std::vector<std::string>{"x"}));
  EXPECT_EQ(d.set_hidden_field("h", "7"), std::nullopt);
  EXPECT_EQ(d.items[0].value, "7");
  EXPECT_EQ(d.set_hidden_field("in", "7"),
            "Unable to set the value of the gui item in. Only items of type \"Hidden\" can be modified in run time");
  EXPECT_EQ(d.set_hidden_field("zz", "7"), "ID: zz not found in the user interface! Unable to set hidden field.");
  EXPECT_FALSE(d.value_of("nothing"));
  EXPECT_EQ(hidden_number_text(-0.0), "0");
  // 1e300 is written out in plain digits, without an exponent.
  EXPECT_EQ(hidden_number_text(1e300).substr(0, 4), "1000");
}

// Goes through the same script twice to show that a new frame starts with no globals: if `counter`
// survived, the second round would make it 2 and throw. Reading a symbol property must not be
// reported as an unknown function, so `nope` is the only name collected.
TEST(ScriptFrame, PreludeProxyAndFreshGlobals) {
  for (int run = 0; run < 2; ++run) {
    auto f = ScriptFrame::create({});
    ASSERT_TRUE(f);
    std::vector<std::string> unknown;
    ASSERT_TRUE(f->install_api([&](engine::Frame& fr, engine::Value& api) -> Result<void, std::string> {
      if (auto r = register_common_api(fr, api); !r) return r;
      return fr.set_function(api, "__unknown_api", 1, [&](const engine::Args& a) {
        unknown.push_back(*a.string(0));
        return engine::Reply::undefined();
      });
    }));
    ASSERT_TRUE(f->eval_source("var counter = (typeof counter === 'undefined' ? 0 : counter) + 1;\n"
                               "if (Quarvel.nope() !== undefined) throw 'not a no-op';\n"
                               "if (quarvel.get_api_version() !== '3.1.0') throw 'alias';\n"
                               "Quarvel[Symbol('s')];\n"
                               "if (counter !== 1) throw 'globals survived';"));
    EXPECT_THAT(unknown, ElementsAre("nope"));
  }
}

}  // namespace
}  // namespace quarvel::script
