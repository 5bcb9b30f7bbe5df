// The desktop program's one diagnostic channel: single lines on standard
// error.
#pragma once

#include <string_view>

namespace quarvel::desktop {

void diag_line(std::string_view line);

}  // namespace quarvel::desktop
