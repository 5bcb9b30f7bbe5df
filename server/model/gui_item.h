// One item of a script's configuration form, as script_gui carries it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace quarvel {

// The enumerators count up from 0 in this order, so inserting one in the middle changes the
// numeric value of those after it.
enum class GuiItemType : std::uint8_t {
  combo,
  baud_selector,
  ch_selector,
  separator,
  text_input,
  info_label,
  checkbox,
  file_save,
  file_load,
  tab,
  hidden_txt,
  hidden_int,
  selectable_containers,
  container,
  directory,
  engineering_input,
};
// A new enumerator must be added here too, or code that goes through the description will not find
// it.
BOOST_DESCRIBE_ENUM(GuiItemType, combo, baud_selector, ch_selector, separator, text_input, info_label, checkbox,
                    file_save, file_load, tab, hidden_txt, hidden_int, selectable_containers, container, directory,
                    engineering_input)

struct GuiItem {
  std::string id;
  GuiItemType item_type = GuiItemType::combo;
  std::string caption;
  std::string parent_id;
  std::string value;
  std::vector<std::string> combo_items;
  std::string unit;
  std::string engineering_value;
  std::string def_ch_name;
  std::string file_extension;
  std::int32_t page_id = 0;

  bool operator==(const GuiItem&) const = default;
};
// A member left out of this list still counts in the defaulted comparison but is invisible to code
// that walks the description.
BOOST_DESCRIBE_STRUCT(GuiItem, (),
                      (id, item_type, caption, parent_id, value, combo_items, unit, engineering_value, def_ch_name,
                       file_extension, page_id))

}  // namespace quarvel
