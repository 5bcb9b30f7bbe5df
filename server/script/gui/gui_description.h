// A script's configuration form as it is built by the script's draw calls,
// filled with the values the user chose and read back by gui_get_value.
// Building errors never throw: they become "[error] " messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/gui_item.h"

namespace quarvel::script {

enum class ContainerKind : uint8_t { tab, container, group };

struct OpenContainer {
  std::string id;
  ContainerKind kind;
};

// Integer, number, boolean or text, by the item's kind.
using GuiItemValue = std::variant<int32_t, double, bool, std::string>;

class GuiDescription {
 public:
  std::vector<GuiItem> items;
  std::vector<OpenContainer> open;
  bool access_granted = false;
  // The file elements hold paths restored from a workspace file that the user
  // has not chosen again: the file functions see them as empty.
  bool files_held = false;
  int32_t counter = 0;
  std::vector<std::string> messages;
  uint32_t page = 0;

  // A stored form (an instance's items) ready for value reads and updates.
  static GuiDescription from_items(std::vector<GuiItem> items, bool access_granted);

  void add_ch_selector(std::string id, std::string caption, std::string def_ch_name, std::optional<int32_t> index);
  void add_engineering_input(std::string id, std::string caption, double min, double max, double def,
                             std::string unit);
  void add_combo_box(std::string id, std::string caption);
  void add_item_to_combo_box(std::string entry, bool selected);
  void add_baud_selector(std::string id, std::string caption, std::optional<int64_t> rate);
  void add_text_input(std::string id, std::string caption, std::string def);
  void add_info_label(std::string text);
  void add_check_box(std::string id, std::string caption, bool checked);
  void add_file_item(bool save, std::string id, std::string caption, std::string extension);
  void add_directory_path(std::string id, std::string caption);
  void add_separator(std::string caption);
  void add_tab(std::string caption, bool flag);
  void add_containers_group(std::string id, std::string caption);
  void add_container(std::string caption, bool selected);
  // `value` is the hidden field's text and kind as the script's value gave them.
  void add_hidden_field(std::string id, std::string value, bool numeric);
  // Closes the innermost open container when it is of `kind`.
  void end(ContainerKind kind);

  std::optional<GuiItemValue> value_of(std::string_view id) const;
  // None on success, else the refusal text.
  std::optional<std::string> set_hidden_field(std::string_view id, std::string value);
  void set_value(std::string_view id, std::string value, std::optional<std::string> engineering_value);

 private:
  bool ensure_not_in_group();
  void push_item(GuiItem item, bool automatic_id);
  GuiItem make(GuiItemType type, std::string id, std::string caption) const;
  std::vector<size_t> containers_;  // positions of the container-like items
};

// The hidden field text of a script number: an integer when integral and
// below 9e15 in magnitude, else the shortest round-trip text.
std::string hidden_number_text(double v);

}  // namespace quarvel::script
