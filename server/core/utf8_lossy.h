// Repairing text that should be UTF-8 but may not be (paths and device
// strings from the system): each maximal invalid sequence becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at s[i] (a byte of 0x80
// or above), or 0 with `bad` set to the length of its longest valid prefix
// (at least 1), which is replaced as one unit.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad);

std::string utf8_lossy(std::string_view bytes);

}  // namespace quarvel
