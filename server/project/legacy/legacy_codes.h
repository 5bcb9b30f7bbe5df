// The codes of workspace files of earlier major versions turned into the
// texts the current settings use: input pulls, the industrial-input word,
// and UTF-16 names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

namespace quarvel::legacy {

// Threshold volts of a logic-level code: 0 1.8, 1 2.5, 2 and 3 3.3, 4 5.0,
// anything else 3.3.
float logic_level_volts(uint8_t code);
// Measurement kind names of the codes, in order; codes of 18 and above are
// skipped.
std::vector<std::string> measure_kind_names(std::span<const uint8_t> codes);
// The text of a trigger cell code (0 to 7).
std::string_view cell_text(uint8_t code);
// Six inputs: input i enabled by enable byte i (when there is one), "120ohm"
// when termination flag i is set.
std::vector<IndustrialDesc> heron_industrial_descs(std::span<const uint8_t> enables,
                                                   const std::array<bool, 6>& terminated);
// The numbers in [from, to) whose bit (number modulo 64) is set in the mask.
std::vector<uint16_t> mask_bit_indices(uint64_t mask, uint32_t from, uint32_t to);
// One volt value per logic-level code.
std::vector<float> logic_level_volts(std::span<const uint8_t> codes);
// Current step cell texts as codes: "0" 1, "1" 2, "rise" 3, "fall" 4, any
// other text 0.
std::vector<uint8_t> step_cell_codes(std::span<const std::string> cells);
// start + i for each i below min(n, codes) whose code is 3, ascending.
std::vector<uint16_t> step_boundaries(std::span<const uint8_t> codes, size_t n, uint16_t start);
// "c" and each number of [first, end).
std::vector<std::string> number_texts(uint32_t first, uint32_t end);

}  // namespace quarvel::legacy
