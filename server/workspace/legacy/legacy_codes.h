// The codes of workspace files of earlier major versions turned into the
// texts the current settings use: input pulls, the industrial-input word,
// and UTF-16 names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/industrial_desc.h"

namespace quarvel::legacy {

// One text per pull code: 1 "up", 2 "none", anything else "down".
std::vector<std::string> pull_names(std::span<const uint8_t> codes);

// One record per input in [from, to) (inputs 0 to 5): enabled by bit k of
// the word, "120ohm" when the input has a termination bit (9, 10, 11 for
// inputs 0, 1, 2) and it is set, else "hi-z".
std::vector<IndustrialDesc> terminations(uint16_t word, uint32_t from, uint32_t to);

// Appends the decoded characters to `out` as UTF-8; an unpaired surrogate
// becomes U+FFFD.
void utf16_to_string(std::span<const uint16_t> units, std::string& out);

}  // namespace quarvel::legacy
