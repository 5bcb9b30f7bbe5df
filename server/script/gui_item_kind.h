// A script's GUI description is a list of the configuration replies' GUI
// item records (model/gui_item.h); the engine reports each item's kind as a
// number, and an item of a kind this build does not know has no record.
#pragma once

#include <cstdint>
#include <optional>

#include "model/gui_item.h"

namespace quarvel::script {

inline constexpr uint8_t kLastGuiItemKind = static_cast<uint8_t>(GuiItemType::engineering_input);

inline std::optional<GuiItemType> gui_item_type(uint8_t kind) {
  if (kind > kLastGuiItemKind) return std::nullopt;
  return static_cast<GuiItemType>(kind);
}

}  // namespace quarvel::script
