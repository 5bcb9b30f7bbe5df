#include "script/gui/gui_api.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "script/api/arg_types.h"

namespace quarvel::script {

namespace {

using engine::Args;
using engine::Reply;

using engine::native;

// A hidden field's value: a number, a truth value or a text as its text,
// anything else as the empty text; nothing is converted by script code.
struct HiddenValue {
  std::string text;
  bool numeric = false;
  static std::optional<HiddenValue> from_arg(const Args& a, int i) {
    if (a.is_number(i)) return HiddenValue{hidden_number_text(*a.number(i)), true};
    if (a.is_bool(i)) return HiddenValue{a.boolean(i) ? "true" : "false"};
    if (a.is_string(i)) return HiddenValue{*a.string(i)};
    return HiddenValue{};
  }
};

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
    if (*d == std::floor(*d) && *d >= -2147483648.0 && *d <= 2147483647.0) return f.int32(static_cast<int32_t>(*d));
    return f.number(*d);
  }
  if (const auto* b = std::get_if<bool>(&v)) return f.boolean(*b);
  return f.string(std::get<std::string>(v));
}

Result<void, std::string> register_form_builders(engine::Frame& f, engine::Value& api, DescriptionRef desc) {
  auto d = std::make_shared<DescriptionRef>(std::move(desc));
  using Text = std::string;
  using OptText = Omittable<std::string>;
  struct Entry {
    const char* name;
    int arity;
    engine::NativeFn fn;
  };
  std::vector<Entry> entries;
  entries.push_back({"gui_add_ch_selector", 3, native([d](Text id, Text cap, Text name, Omittable<double> index) {
                       std::optional<int32_t> i;
                       if (index.value) i = saturate_i32(*index.value);
                       (*d)().add_ch_selector(std::move(id), std::move(cap), std::move(name), i);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_engineering_form_input_box", 5,
                     native([d](Text id, Text cap, double mn, double mx, double df, OptText unit) {
                       (*d)().add_engineering_input(std::move(id), std::move(cap), mn, mx, df,
                                                    std::move(unit.value).value_or(Text()));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_combo_box", 2, native([d](Text id, Text cap) {
                       (*d)().add_combo_box(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_item_to_combo_box", 1, native([d](Text entry, Truth selected) {
                       (*d)().add_item_to_combo_box(std::move(entry), selected.value);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_baud_selector", 2, native([d](Text id, Text cap, Omittable<int64_t> rate) {
                       (*d)().add_baud_selector(std::move(id), std::move(cap), rate.value);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_text_input", 2, native([d](Text id, Text cap, OptText def) {
                       (*d)().add_text_input(std::move(id), std::move(cap), std::move(def.value).value_or(Text()));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_info_label", 1, native([d](Text t) {
                       (*d)().add_info_label(std::move(t));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_check_box", 2, native([d](Text id, Text cap, Truth checked) {
                       (*d)().add_check_box(std::move(id), std::move(cap), checked.value);
                       return Reply::undefined();
                     })});
  for (bool save : {true, false}) {
    entries.push_back({save ? "gui_add_file_save" : "gui_add_file_load", 2, native([d, save](Text id, Text cap, OptText ext) {
                         (*d)().add_file_item(save, std::move(id), std::move(cap), std::move(ext.value).value_or(Text()));
                         return Reply::undefined();
                       })});
  }
  entries.push_back({"gui_add_directory_path", 2, native([d](Text id, Text cap) {
                       (*d)().add_directory_path(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_separator", 0, native([d](OptText cap) {
                       (*d)().add_separator(std::move(cap.value).value_or(Text()));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_new_tab", 1, native([d](Text t, Truth selected) {
                       (*d)().add_tab(std::move(t), selected.value);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_end_tab", 0, native([d]() {
                       (*d)().end(ContainerKind::tab);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_new_selectable_containers_group", 2, native([d](Text id, Text cap) {
                       (*d)().add_containers_group(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_end_selectable_containers_group", 0, native([d]() {
                       (*d)().end(ContainerKind::group);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_new_container", 1, native([d](Text t, Truth selected) {
                       (*d)().add_container(std::move(t), selected.value);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_end_container", 0, native([d]() {
                       (*d)().end(ContainerKind::container);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_hidden_field", 2, native([d](Text id, HiddenValue v) {
                       (*d)().add_hidden_field(std::move(id), std::move(v.text), v.numeric);
                       return Reply::undefined();
                     })});
  for (auto& e : entries)
    if (auto r = f.set_function(api, e.name, e.arity, std::move(e.fn)); !r) return r;
  return {};
}

Result<void, std::string> register_gui_value_functions(engine::Frame& f, engine::Value& api, DescriptionRef desc,
                                                       std::function<void(std::string)> log) {
  auto d = std::make_shared<DescriptionRef>(std::move(desc));
  auto l = std::make_shared<std::function<void(std::string)>>(std::move(log));
  if (auto r = f.set_function(api, "gui_get_value", 1, native([d, l](const Args& a, std::string id) {
        auto v = (*d)().value_of(id);
        if (!v) {
          (*l)(fmt::format("[error] gui_get_value: unknown id \"{}\"", id));
          return Reply::undefined();
        }
        return Reply::value(gui_value_to_js(a.frame(), *v));
      }));
      !r)
    return r;
  return f.set_function(api, "gui_set_hidden_field", 2, native([d, l](std::string id, std::string v) {
    if (auto refusal = (*d)().set_hidden_field(id, std::move(v))) (*l)(fmt::format("[error] {}", *refusal));
    return Reply::undefined();
  }));
}

}  // namespace quarvel::script
