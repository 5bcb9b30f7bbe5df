// Text helpers the updater's answers need.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::desktop {

// Bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quarvel::desktop
