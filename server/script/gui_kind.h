// Which kind of script a configuration form belongs to; the run frame and
// the form evaluation both name their entry points by it.
#pragma once

#include <cstdint>

namespace quarvel::script {

enum class GuiKind : uint8_t { decoder = 0, pattern_generator = 1, signal_builder = 2 };

}  // namespace quarvel::script
