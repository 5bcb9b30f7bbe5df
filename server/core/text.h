// Small text helpers shared by the server's components.
#pragma once

#include <string_view>

namespace quarvel {

bool is_valid_utf8(std::string_view s);

// Trims ASCII white space at both ends.
std::string_view trim(std::string_view s);

}  // namespace quarvel
