/*
 * Connects script functions to a GuiDescription. Each native receives its arguments already
 * converted, asks the DescriptionRef for the description at the time of the call, and forwards the
 * values to it. The form builders append items or open and close containers, so the order of the
 * script's calls shapes the form. The value functions look items up by id and send their error
 * lines to the given log.
 */
#include "script/gui/gui_api.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "script/api/arg_types.h"

namespace quarvel::script {

namespace {

using engine::Args;
using engine::Reply;

using engine::register_natives;
using engine::row;

// A hidden field's value: a number, a truth value or a text as its text,
// anything else as the empty text; nothing is converted by script code.
struct HiddenValue {
  std::string text;
  // Decides the item type later: the number 5 and the text "5" give the same text, but the number
  // is read back as an integer and the text as a string.
  bool numeric = false;
  // The type tests come before the reads, so an object never reaches a conversion that could run
  // its toString.
  static std::optional<HiddenValue> from_arg(const Args& a, int i) {
    if (a.is_number(i)) return HiddenValue{hidden_number_text(*a.number(i)), true};
    if (a.is_bool(i)) return HiddenValue{a.boolean(i) ? "true" : "false"};
    if (a.is_string(i)) return HiddenValue{*a.string(i)};
    // An empty HiddenValue, not nullopt: nullopt would make the native end with an exception.
    return HiddenValue{};
  }
};

// Casting a double outside the int32 range is undefined, so the limits are tested first; NaN fails
// both comparisons and needs its own test. 2.9 gives 2 and 1e12 gives INT32_MAX.
int32_t saturate_i32(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace

engine::Value gui_value_to_js(engine::Frame& f, const GuiItemValue& v) {
  if (const auto* i = std::get_if<int32_t>(&v)) return f.int32(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    // Whole values that fit go out as integers: 1000.0 becomes 1000, while 2.5 stays a double. NaN
    // fails the floor comparison and infinity the range, so neither reaches the cast.
    if (*d == std::floor(*d) && *d >= -2147483648.0 && *d <= 2147483647.0) return f.int32(static_cast<int32_t>(*d));
    return f.number(*d);
  }
  if (const auto* b = std::get_if<bool>(&v)) return f.boolean(*b);
  // std::get throws when the variant holds something else, so a new alternative in GuiItemValue
  // needs a branch above this line.
  return f.string(std::get<std::string>(v));
}

// row() derives each native's arity from the lambda's parameters, so changing a signature also
// changes the function's length in script. A std::optional parameter does not count:
// gui_add_combo_box has arity 2, gui_add_item_to_combo_box has 1. Required parameters may not
// follow optional ones, or the build stops.
Result<void, std::string> register_form_builders(engine::Frame& f, engine::Value& api, DescriptionRef desc) {
  // The natives outlive this call and share this one DescriptionRef, so it lives on the heap for
  // as long as one of them holds it.
  auto d = std::make_shared<DescriptionRef>(std::move(desc));
  using Text = std::string;
  // Save and load differ only in the flag, so one factory makes both natives.
  auto file_item = [d](bool save) {
    return [d, save](Text id, Text cap, Omittable<Text> ext) {
      (*d)().add_file_item(save, std::move(id), std::move(cap), given(std::move(ext)).value_or(""));
      return Reply::undefined();
    };
  };
  // The three end functions share this factory. An end that does not match the innermost open
  // container changes nothing and reports nothing.
  auto end = [d](ContainerKind kind) {
    return [d, kind] {
      (*d)().end(kind);
      return Reply::undefined();
    };
  };
  return register_natives(
      f, api,
      {row("gui_add_ch_selector",
           [d](Text id, Text cap, Text name, Omittable<double> index) {
             std::optional<int32_t> i;
             // Without an index, i stays empty and the description stores "-1".
             if (auto n = given(index)) i = saturate_i32(*n);
             (*d)().add_ch_selector(std::move(id), std::move(cap), std::move(name), i);
             // An item refused for its place in the form is no script error: the description
             // records a message and the script goes on.
             return Reply::undefined();
           }),
       row("gui_add_engineering_form_input_box",
           [d](Text id, Text cap, double mn, double mx, double df, Omittable<Text> unit) {
             (*d)().add_engineering_input(std::move(id), std::move(cap), mn, mx, df,
                                          given(std::move(unit)).value_or(""));
             return Reply::undefined();
           }),
       row("gui_add_combo_box",
           [d](Text id, Text cap) {
             (*d)().add_combo_box(std::move(id), std::move(cap));
             return Reply::undefined();
           }),
       row("gui_add_item_to_combo_box",
           [d](Text entry, std::optional<bool> selected) {
             (*d)().add_item_to_combo_box(std::move(entry), selected.value_or(false));
             return Reply::undefined();
           }),
       row("gui_add_baud_selector",
           [d](Text id, Text cap, Omittable<int64_t> rate) {
             (*d)().add_baud_selector(std::move(id), std::move(cap), given(rate));
             return Reply::undefined();
           }),
       row("gui_add_text_input",
           [d](Text id, Text cap, Omittable<Text> def) {
             (*d)().add_text_input(std::move(id), std::move(cap), given(std::move(def)).value_or(""));
             return Reply::undefined();
           }),
       row("gui_add_info_label",
           [d](Text t) {
             (*d)().add_info_label(std::move(t));
             return Reply::undefined();
           }),
       row("gui_add_check_box",
           [d](Text id, Text cap, std::optional<bool> checked) {
             (*d)().add_check_box(std::move(id), std::move(cap), checked.value_or(false));
             return Reply::undefined();
           }),
       row("gui_add_file_save", file_item(true)),
       row("gui_add_file_load", file_item(false)),
       row("gui_add_directory_path",
           [d](Text id, Text cap) {
             (*d)().add_directory_path(std::move(id), std::move(cap));
             return Reply::undefined();
           }),
       row("gui_add_separator",
           [d](Omittable<Text> cap) {
             (*d)().add_separator(given(std::move(cap)).value_or(""));
             return Reply::undefined();
           }),
       row("gui_add_new_tab",
           [d](Text t, std::optional<bool> selected) {
             (*d)().add_tab(std::move(t), selected.value_or(false));
             return Reply::undefined();
           }),
       row("gui_end_tab", end(ContainerKind::tab)),
       row("gui_add_new_selectable_containers_group",
           [d](Text id, Text cap) {
             (*d)().add_containers_group(std::move(id), std::move(cap));
             return Reply::undefined();
           }),
       row("gui_end_selectable_containers_group", end(ContainerKind::group)),
       row("gui_add_new_container",
           [d](Text t, std::optional<bool> selected) {
             (*d)().add_container(std::move(t), selected.value_or(false));
             return Reply::undefined();
           }),
       row("gui_end_container", end(ContainerKind::container)),
       row("gui_add_hidden_field", [d](Text id, HiddenValue v) {
         (*d)().add_hidden_field(std::move(id), std::move(v.text), v.numeric);
         return Reply::undefined();
       })});
}

Result<void, std::string> register_gui_value_functions(engine::Frame& f, engine::Value& api, DescriptionRef desc,
                                                       std::function<void(std::string)> log) {
  auto d = std::make_shared<DescriptionRef>(std::move(desc));
  // Shared by both natives, like the description, so their error lines reach the same function.
  auto l = std::make_shared<std::function<void(std::string)>>(std::move(log));
  return register_natives(f, api,
                          {row("gui_get_value",
                               [d, l](const Args& a, std::string id) {
                                 // The leading Args parameter is there for its frame, which the
                                 // result value needs. It takes no argument position: id is still
                                 // argument 0 and the arity is 1.
                                 auto v = (*d)().value_of(id);
                                 // An unknown id is logged and gives undefined; it does not throw.
                                 if (!v) {
                                   (*l)(fmt::format("[error] gui_get_value: unknown id \"{}\"", id));
                                   return Reply::undefined();
                                 }
                                 return Reply::value(gui_value_to_js(a.frame(), *v));
                               }),
                           row("gui_set_hidden_field", [d, l](std::string id, std::string v) {
                             // A returned text means refusal; nullopt means the value was set. The
                             // new value arrives as text and the item keeps its type, so a numeric
                             // field set to "12" reads back as 12 and one set to "abc" as 0.
                             if (auto refusal = (*d)().set_hidden_field(id, std::move(v)))
                               (*l)(fmt::format("[error] {}", *refusal));
                             return Reply::undefined();
                           })});
}

}  // namespace quarvel::script
