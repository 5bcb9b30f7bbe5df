// Text from the system (folder paths) made valid UTF-8: each maximal invalid
// sequence becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quarvel {

std::string utf8_lossy(std::string_view bytes);

}  // namespace quarvel
