/*
 * Holds a form as a flat list of items and turns the stored texts back into typed values. The add
 * functions fill in an item and pass it to push_item, which assigns automatic ids, links the item
 * to the innermost open container and keeps the containers' child lists up to date. The open stack
 * carries the nesting between calls, so what a call does depends on the containers opened and
 * ended before it. Later, value_of reads an item's text by its type, while set_hidden_field and
 * set_value replace it.
 */
#include "script/gui/gui_description.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

// The range from \t to \r also covers line feed, vertical tab and form feed.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Trims ASCII white space and the common Unicode spaces (NBSP, U+2000..200A,
// U+3000 and friends are rare in form values; the ASCII set covers what
// clients send).
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts an optional sign and decimal digits, nothing else: "+5" gives 5, while "5x", "-" and the
// empty text give nullopt.
std::optional<int32_t> integer_text(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping here keeps v far from overflow on long input. The bound is one above INT32_MAX so
    // that "-2147483648" passes; the same digits without the minus fail the range check below.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The power of 1000 that x belongs to: 1500 gives 1 and 0.002 gives -1. Zero and non-finite values
// give 0, as their logarithm is of no use here.
int engineering_group(double x) {
  if (!std::isfinite(x) || x == 0) return 0;
  const double g = std::floor(std::log10(std::fabs(x)) / 3);
  // The clamp matches the nine entries of group_prefix, which indexes its table without a check.
  return static_cast<int>(std::clamp(g, -4.0, 4.0));
}

const char* group_prefix(int g) {
  static const char* kPrefixes[] = {"p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T"};
  return kPrefixes[g + 4];
}

std::string fixed_trimmed(double v) {
  std::string t = fmt::format("{:.6f}", v);
  while (!t.empty() && t.back() == '0') t.pop_back();
  if (!t.empty() && t.back() == '.') t.pop_back();
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0".
  if (t == "-0") t = "0";
  return t;
}

// For these types combo_items holds the ids of the children; for a combo box it holds the entries.
bool is_container_like(GuiItemType t) {
  return t == GuiItemType::tab || t == GuiItemType::selectable_containers || t == GuiItemType::container;
}

}  // namespace

std::string hidden_number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Below 9e15 a whole double converts to int64_t exactly, so 3.0 prints as "3".
  if (v == std::floor(v) && std::fabs(v) < 9e15) return fmt::format("{}", static_cast<int64_t>(v));
  // Shortest round trip, fixed notation.
  char buf[400];
  // Fixed notation can be long: 5e-324 takes 326 characters, which the buffer holds.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

GuiDescription GuiDescription::from_items(std::vector<GuiItem> items, bool access_granted) {
  GuiDescription d;
  d.items = std::move(items);
  d.access_granted = access_granted;
  // push_item finds parents through containers_, so the list has to be rebuilt for items that did
  // not come through it. The child lists are kept as given.
  for (size_t i = 0; i < d.items.size(); ++i)
    if (is_container_like(d.items[i].item_type)) d.containers_.push_back(i);
  return d;
}

GuiItem GuiDescription::make(GuiItemType type, std::string id, std::string caption) const {
  GuiItem it;
  it.item_type = type;
  it.id = std::move(id);
  it.caption = std::move(caption);
  it.page_id = static_cast<int32_t>(page);
  return it;
}

bool GuiDescription::ensure_not_in_group() {
  // Looks at the innermost container only: once a container is open inside the group, items are
  // accepted again.
  if (!open.empty() && open.back().kind == ContainerKind::group) {
    messages.emplace_back(
        "[error] Cannot add GUI elements directly inside a selectable containers group \xE2\x80\x94 add a container "
        "first");
    return false;
  }
  return true;
}

void GuiDescription::push_item(GuiItem item, bool automatic_id) {
  // The id must be final before the switch, which copies it to the open stack for later children.
  if (automatic_id) item.id = fmt::format("AUTO{}", counter++);
  std::optional<std::string> selected_group;
  switch (item.item_type) {
    case GuiItemType::tab: open.push_back({item.id, ContainerKind::tab}); break;
    case GuiItemType::selectable_containers: open.push_back({item.id, ContainerKind::group}); break;
    case GuiItemType::container:
      // Only remembered here; the group is updated once the container is in the list.
      if (item.value == "true") selected_group = item.parent_id;
      open.push_back({item.id, ContainerKind::container});
      break;
    // Other items belong to the innermost open container, or to none at the top level. Tabs and
    // groups do not pass here, so they get no parent from the stack.
    default: item.parent_id = open.empty() ? std::string() : open.back().id; break;
  }
  // Children only ever come after their parent and parent ids never change,
  // so appending keeps every container's child list in item order.
  if (is_container_like(item.item_type)) {
    item.combo_items.clear();
    // Children can already exist when an earlier container had the same id, for example two groups
    // named alike.
    for (const auto& child : items)
      if (child.parent_id == item.id) item.combo_items.push_back(child.id);
  }
  items.push_back(std::move(item));
  const GuiItem& added = items.back();
  for (size_t i : containers_)
    if (items[i].id == added.parent_id) items[i].combo_items.push_back(added.id);
  // Registered after the loop above, so the new item is never examined as its own parent.
  if (is_container_like(added.item_type)) containers_.push_back(items.size() - 1);
  if (selected_group) {
    const std::string new_id = items.back().id;
    for (auto& g : items)
      if (g.id == *selected_group) {
        // The group's value is the id of its selected container, such as "AUTO3". If several
        // containers are added as selected, the last one wins.
        g.value = new_id;
        break;
      }
  }
}

void GuiDescription::add_ch_selector(std::string id, std::string caption, std::string def_ch_name,
                                     std::optional<int32_t> index) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(GuiItemType::ch_selector, std::move(id), std::move(caption));
  it.def_ch_name = std::move(def_ch_name);
  // "-1" stands for no index given.
  it.value = std::to_string(index.value_or(-1));
  push_item(std::move(it), false);
}

void GuiDescription::add_engineering_input(std::string id, std::string caption, double min, double max, double def,
                                           std::string unit) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(GuiItemType::engineering_input, std::move(id), std::move(caption));
  const int low = engineering_group(min), high = engineering_group(max), d = engineering_group(def);
  // Offers the prefixes from min's group to max's. With min 0.005, max 2e6 and default 4700 the
  // entries are m, none, k and M; the value is "2", the position of k, and the number shown is
  // "4.7".
  for (int g = low; g <= high; ++g) it.combo_items.emplace_back(group_prefix(g));
  if (low <= d && d <= high) it.value = std::to_string(d - low);
  it.engineering_value = fixed_trimmed(def / std::pow(10.0, 3.0 * d));
  it.unit = std::move(unit);
  push_item(std::move(it), false);
}

void GuiDescription::add_combo_box(std::string id, std::string caption) {
  if (!ensure_not_in_group()) return;
  push_item(make(GuiItemType::combo, std::move(id), std::move(caption)), false);
}

// The entry goes to the last item, whatever its type, so these calls have to follow their combo
// box directly.
void GuiDescription::add_item_to_combo_box(std::string entry, bool selected) {
  if (items.empty()) return;
  auto& last = items.back();
  last.combo_items.push_back(std::move(entry));
  // The value is the entry's position, so a selected third entry stores "2"; a later selected
  // entry replaces it.
  if (selected) last.value = std::to_string(last.combo_items.size() - 1);
}

void GuiDescription::add_baud_selector(std::string id, std::string caption, std::optional<int64_t> rate) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(GuiItemType::baud_selector, std::move(id), std::move(caption));
  it.value = std::to_string(rate.value_or(0));
  push_item(std::move(it), false);
}

void GuiDescription::add_text_input(std::string id, std::string caption, std::string def) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(GuiItemType::text_input, std::move(id), std::move(caption));
  it.value = std::move(def);
  push_item(std::move(it), false);
}

void GuiDescription::add_info_label(std::string text) {
  if (!ensure_not_in_group()) return;
  // All labels share this id, so a lookup by it finds the first one.
  push_item(make(GuiItemType::info_label, "info_label", std::move(text)), false);
}

void GuiDescription::add_check_box(std::string id, std::string caption, bool checked) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(GuiItemType::checkbox, std::move(id), std::move(caption));
  it.value = checked ? "True" : "False";
  push_item(std::move(it), false);
}

void GuiDescription::add_file_item(bool save, std::string id, std::string caption, std::string extension) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(save ? GuiItemType::file_save : GuiItemType::file_load, std::move(id), std::move(caption));
  it.file_extension = std::move(extension);
  push_item(std::move(it), false);
}

void GuiDescription::add_directory_path(std::string id, std::string caption) {
  if (!ensure_not_in_group()) return;
  push_item(make(GuiItemType::directory, std::move(id), std::move(caption)), false);
}

void GuiDescription::add_separator(std::string caption) {
  if (!ensure_not_in_group()) return;
  push_item(make(GuiItemType::separator, "separator", std::move(caption)), false);
}

void GuiDescription::add_tab(std::string caption, bool flag) {
  if (!ensure_not_in_group()) return;
  // The id stays empty here because push_item assigns an automatic one.
  GuiItem it = make(GuiItemType::tab, "", std::move(caption));
  it.value = flag ? "True" : "False";
  push_item(std::move(it), true);
}

void GuiDescription::add_containers_group(std::string id, std::string caption) {
  push_item(make(GuiItemType::selectable_containers, std::move(id), std::move(caption)), false);
}

void GuiDescription::add_container(std::string caption, bool selected) {
  // The group itself must be innermost, so the previous container has to be ended before the next
  // is added.
  if (open.empty() || open.back().kind != ContainerKind::group) {
    messages.emplace_back("[error] trying to add a container outside a container group");
    return;
  }
  GuiItem it = make(GuiItemType::container, "", std::move(caption));
  // Set here because push_item leaves a container's parent as it finds it, and reads it to mark
  // the group's selection.
  it.parent_id = open.back().id;
  it.value = selected ? "true" : "false";
  push_item(std::move(it), true);
}

void GuiDescription::add_hidden_field(std::string id, std::string value, bool numeric) {
  if (!ensure_not_in_group()) return;
  GuiItem it = make(numeric ? GuiItemType::hidden_int : GuiItemType::hidden_txt, std::move(id), "");
  it.value = std::move(value);
  push_item(std::move(it), false);
}

void GuiDescription::end(ContainerKind kind) {
  // Ending a tab while a container inside it is still open does nothing: the inner one has to be
  // ended first.
  if (!open.empty() && open.back().kind == kind) open.pop_back();
}

// With duplicate ids the first item wins. Nullopt means that no item has the id; text that cannot
// be read gives a default such as 0 instead.
std::optional<GuiItemValue> GuiDescription::value_of(std::string_view id) const {
  const GuiItem* it = nullptr;
  for (const auto& i : items)
    if (i.id == id) {
      it = &i;
      break;
    }
  if (!it) return std::nullopt;
  const std::string_view v = trimmed(it->value);
  switch (it->item_type) {
    case GuiItemType::combo:
    case GuiItemType::baud_selector:
    case GuiItemType::ch_selector:
    // An empty value, as in a combo box with no selected entry, also reads as 0.
    case GuiItemType::hidden_int: return GuiItemValue(integer_text(v).value_or(0));
    case GuiItemType::checkbox:
    case GuiItemType::tab: {
      std::string lower(it->value);
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A search, not a comparison, so case and surrounding spaces do not matter: "True" and "
      // TRUE " both count.
      return GuiItemValue(lower.find("true") != std::string::npos);
    }
    case GuiItemType::file_save:
    case GuiItemType::file_load:
    // Without access the script receives the item's id in place of the path.
    case GuiItemType::directory: return GuiItemValue(access_granted ? it->value : it->id);
    case GuiItemType::selectable_containers: {
      // The stored child id becomes its position among the group's children. If no child matches,
      // the number in the text is used: "AUTO7" gives 7 and "2" gives 2.
      for (size_t i = 0; i < it->combo_items.size(); ++i)
        if (it->combo_items[i] == it->value) return GuiItemValue(static_cast<int32_t>(i));
      std::string_view rest = v;
      while (rest.substr(0, 4) == "AUTO") rest.remove_prefix(4);
      return GuiItemValue(integer_text(rest).value_or(0));
    }
    case GuiItemType::engineering_input: {
      std::string_view idx = v;
      // std::from_chars does not accept a leading plus. A minus fails too, since index is
      // unsigned, and the index falls back to 0.
      if (!idx.empty() && idx.front() == '+') idx.remove_prefix(1);
      uint64_t index = 0;
      auto [p, ec] = std::from_chars(idx.data(), idx.data() + idx.size(), index);
      if (idx.empty() || ec != std::errc() || p != idx.data() + idx.size()) index = 0;
      const std::string prefix = index < it->combo_items.size() ? it->combo_items[index] : std::string();
      const std::string_view ev = trimmed(it->engineering_value);
      double number = 0;
      auto [q, ec2] = std::from_chars(ev.data(), ev.data() + ev.size(), number);
      // The whole text must be a number: "4,7" stops at the comma and counts as 0.
      if (ec2 != std::errc() || q != ev.data() + ev.size()) number = 0;
      static const std::pair<const char*, double> kFactors[] = {
          {"", 1},         {"p", 1e-12}, {"n", 1e-9}, {"\xC2\xB5", 1e-6}, {"m", 1e-3},
          {"k", 1e3},      {"M", 1e6},   {"G", 1e9},  {"T", 1e12}};
      // Scales by the chosen prefix: "4.7" with k gives 4700. An index past the entries left the
      // prefix empty, which means factor 1.
      for (const auto& [pre, f] : kFactors)
        if (prefix == pre) {
          number *= f;
          break;
        }
      return GuiItemValue(number);
    }
    default: return GuiItemValue(it->value);
  }
}

// Returns nullopt on success and the text of the refusal otherwise. The search ends at the first
// item with the id, even if that one is refused.
std::optional<std::string> GuiDescription::set_hidden_field(std::string_view id, std::string value) {
  for (auto& i : items) {
    if (i.id != id) continue;
    if (i.item_type != GuiItemType::hidden_int && i.item_type != GuiItemType::hidden_txt)
      return fmt::format(
          "Unable to set the value of the gui item {}. Only items of type \"Hidden\" can be modified in run time", id);
    i.value = std::move(value);
    return std::nullopt;
  }
  return fmt::format("ID: {} not found in the user interface! Unable to set hidden field.", id);
}

// Unlike set_hidden_field, this accepts items of all types and ignores an unknown id. Without an
// engineering value the stored one stays.
void GuiDescription::set_value(std::string_view id, std::string value, std::optional<std::string> engineering_value) {
  for (auto& i : items) {
    if (i.id != id) continue;
    i.value = std::move(value);
    if (engineering_value) i.engineering_value = std::move(*engineering_value);
    return;
  }
}

}  // namespace quarvel::script
