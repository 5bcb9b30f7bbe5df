#include "script/gui/gui_api.h"

#include <cmath>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

using engine::Args;
using engine::Reply;

// Optional arguments: absent (or undefined) reaches the builder as absent.
bool given(const Args& a, int i) { return i < a.count() && !a.value(i).is_undefined(); }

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
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  // Two texts, then the builder.
  auto id_caption = [d](auto body) {
    return [d, body](const Args& a) {
      auto id = a.string(0);
      if (!id) return Reply::exception();
      auto caption = a.string(1);
      if (!caption) return Reply::exception();
      return body(( *d)(), std::move(*id), std::move(*caption), a);
    };
  };
  struct Entry {
    const char* name;
    int arity;
    engine::NativeFn fn;
  };
  std::vector<Entry> entries;
  entries.push_back({"gui_add_ch_selector", 3, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                       auto name = a.string(2);
                       if (!name) return Reply::exception();
                       std::optional<int32_t> index;
                       if (given(a, 3)) {
                         auto n = a.number(3);
                         if (!n) return Reply::exception();
                         index = saturate_i32(*n);
                       }
                       g.add_ch_selector(std::move(id), std::move(cap), std::move(*name), index);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_engineering_form_input_box", 5,
                     id_caption([](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                       auto mn = a.number(2);
                       if (!mn) return Reply::exception();
                       auto mx = a.number(3);
                       if (!mx) return Reply::exception();
                       auto df = a.number(4);
                       if (!df) return Reply::exception();
                       std::string unit;
                       if (given(a, 5)) {
                         auto u = a.string(5);
                         if (!u) return Reply::exception();
                         unit = std::move(*u);
                       }
                       g.add_engineering_input(std::move(id), std::move(cap), *mn, *mx, *df, std::move(unit));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_combo_box", 2, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args&) {
                       g.add_combo_box(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_item_to_combo_box", 1, [d](const Args& a) {
                       auto entry = a.string(0);
                       if (!entry) return Reply::exception();
                       (*d)().add_item_to_combo_box(std::move(*entry), given(a, 1) && a.boolean(1));
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_baud_selector", 2, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                       std::optional<int64_t> rate;
                       if (given(a, 2)) {
                         auto n = a.int64(2);
                         if (!n) return Reply::exception();
                         rate = *n;
                       }
                       g.add_baud_selector(std::move(id), std::move(cap), rate);
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_text_input", 2, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                       std::string def;
                       if (given(a, 2)) {
                         auto t = a.string(2);
                         if (!t) return Reply::exception();
                         def = std::move(*t);
                       }
                       g.add_text_input(std::move(id), std::move(cap), std::move(def));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_info_label", 1, [d](const Args& a) {
                       auto t = a.string(0);
                       if (!t) return Reply::exception();
                       (*d)().add_info_label(std::move(*t));
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_check_box", 2, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                       g.add_check_box(std::move(id), std::move(cap), given(a, 2) && a.boolean(2));
                       return Reply::undefined();
                     })});
  for (bool save : {true, false}) {
    entries.push_back({save ? "gui_add_file_save" : "gui_add_file_load", 2,
                       id_caption([save](GuiDescription& g, std::string id, std::string cap, const Args& a) {
                         std::string ext;
                         if (given(a, 2)) {
                           auto t = a.string(2);
                           if (!t) return Reply::exception();
                           ext = std::move(*t);
                         }
                         g.add_file_item(save, std::move(id), std::move(cap), std::move(ext));
                         return Reply::undefined();
                       })});
  }
  entries.push_back({"gui_add_directory_path", 2, id_caption([](GuiDescription& g, std::string id, std::string cap, const Args&) {
                       g.add_directory_path(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_add_separator", 0, [d](const Args& a) {
                       std::string cap;
                       if (given(a, 0)) {
                         auto t = a.string(0);
                         if (!t) return Reply::exception();
                         cap = std::move(*t);
                       }
                       (*d)().add_separator(std::move(cap));
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_new_tab", 1, [d](const Args& a) {
                       auto t = a.string(0);
                       if (!t) return Reply::exception();
                       (*d)().add_tab(std::move(*t), given(a, 1) && a.boolean(1));
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_end_tab", 0, [d](const Args&) {
                       (*d)().end(ContainerKind::tab);
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_new_selectable_containers_group", 2,
                     id_caption([](GuiDescription& g, std::string id, std::string cap, const Args&) {
                       g.add_containers_group(std::move(id), std::move(cap));
                       return Reply::undefined();
                     })});
  entries.push_back({"gui_end_selectable_containers_group", 0, [d](const Args&) {
                       (*d)().end(ContainerKind::group);
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_new_container", 1, [d](const Args& a) {
                       auto t = a.string(0);
                       if (!t) return Reply::exception();
                       (*d)().add_container(std::move(*t), given(a, 1) && a.boolean(1));
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_end_container", 0, [d](const Args&) {
                       (*d)().end(ContainerKind::container);
                       return Reply::undefined();
                     }});
  entries.push_back({"gui_add_hidden_field", 2, [d](const Args& a) {
                       auto id = a.string(0);
                       if (!id) return Reply::exception();
                       std::string text;
                       bool numeric = false;
                       if (a.is_number(1)) {
                         numeric = true;
                         text = hidden_number_text(*a.number(1));
                       } else if (a.is_bool(1)) {
                         text = a.boolean(1) ? "true" : "false";
                       } else if (a.is_string(1)) {
                         text = *a.string(1);
                       }
                       (*d)().add_hidden_field(std::move(*id), std::move(text), numeric);
                       return Reply::undefined();
                     }});
  for (auto& e : entries)
    if (auto r = set(e.name, e.arity, std::move(e.fn)); !r) return r;
  return {};
}

Result<void, std::string> register_gui_value_functions(engine::Frame& f, engine::Value& api, DescriptionRef desc,
                                                       std::function<void(std::string)> log) {
  auto d = std::make_shared<DescriptionRef>(std::move(desc));
  auto l = std::make_shared<std::function<void(std::string)>>(std::move(log));
  if (auto r = f.set_function(api, "gui_get_value", 1,
                              [d, l](const Args& a) {
                                auto id = a.string(0);
                                if (!id) return Reply::exception();
                                auto v = (*d)().value_of(*id);
                                if (!v) {
                                  (*l)(fmt::format("[error] gui_get_value: unknown id \"{}\"", *id));
                                  return Reply::undefined();
                                }
                                return Reply::value(gui_value_to_js(a.frame(), *v));
                              });
      !r)
    return r;
  return f.set_function(api, "gui_set_hidden_field", 2, [d, l](const Args& a) {
    auto id = a.string(0);
    if (!id) return Reply::exception();
    auto v = a.string(1);
    if (!v) return Reply::exception();
    if (auto refusal = (*d)().set_hidden_field(*id, std::move(*v))) (*l)(fmt::format("[error] {}", *refusal));
    return Reply::undefined();
  });
}

}  // namespace quarvel::script
