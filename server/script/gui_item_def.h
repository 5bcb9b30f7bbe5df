// One item of a script's GUI description, as the script engine reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::script {

struct GuiItemDef {
  std::string id;
  uint8_t kind = 0;  // 0 to 15; 2 is the channel selector
  std::string caption;
  std::string parent_id;
  std::string value;
  std::vector<std::string> combo_items;
  std::string unit;
  std::string engineering_value;
  std::string def_ch_name;
  std::string file_extension;
  int32_t page_id = 0;
};

}  // namespace quarvel::script
