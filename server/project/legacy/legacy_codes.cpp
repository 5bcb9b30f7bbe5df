/*
 * Stateless translations between the numeric codes of older files and the texts, volts and index
 * lists used now. Input outside a table raises no error: depending on the function it gets a
 * default or is left out. Where one result is produced per input, position carries the meaning, so
 * callers can match results to inputs by index. Most functions decode, but step_cell_codes goes
 * from text to code.
 */
#include "project/legacy/legacy_codes.h"
#include "core/utf8_lossy.h"

namespace quarvel::legacy {

std::vector<std::string> pull_names(std::span<const uint8_t> codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (uint8_t c : codes) out.emplace_back(c == 1 ? "up" : c == 2 ? "none" : "down");
  return out;
}

std::vector<IndustrialDesc> terminations(uint16_t word, uint32_t from, uint32_t to) {
  std::vector<IndustrialDesc> out;
  // The bound of 6 cuts off a larger `to`, so the result can be shorter than to - from.
  for (uint32_t k = from; k < to && k < 6; ++k) {
    // Without the k < 3 test, input 3 would take bit 12 as its termination. With word 0x0C06,
    // inputs 1 and 2 are enabled by bits 1 and 2 and terminated by bits 10 and 11.
    const bool terminated = k < 3 && (word >> (9 + k)) & 1;
    out.push_back({static_cast<bool>((word >> k) & 1), terminated ? "120ohm" : "hi-z"});
  }
  return out;
}

namespace {
}  // namespace

void utf16_to_string(std::span<const uint16_t> units, std::string& out) {
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    // A pair needs a high half directly followed by a low half. For 0xD83D 0xDE00 the sum is
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise be taken as unpaired in the next round.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
}

}  // namespace quarvel::legacy

namespace quarvel::legacy {

float logic_level_volts(uint8_t code) {
  switch (code) {
    case 0: return 1.8f;
    case 1: return 2.5f;
    case 4: return 5.0f;
    default: return 3.3f;
  }
}

std::vector<std::string> measure_kind_names(std::span<const uint8_t> codes) {
  // The code is the index into this table, so the order of the names must not change.
  static constexpr std::string_view kNames[] = {
      "freq_avg",     "freq_max",      "freq_min",      "time_total",   "time_high",     "time_low",
      "duty_avg",     "duty_max",      "duty_min",      "edges",        "rising_edges",  "falling_edges",
      "high_longest", "high_shortest", "high_avg",      "low_longest",  "low_shortest",  "low_avg"};
  std::vector<std::string> out;
  // Skipped codes leave no gap, so an index in the result need not match one in the input.
  for (uint8_t c : codes)
    if (c < std::size(kNames)) out.emplace_back(kNames[c]);
  return out;
}

// This numbering differs from that of step_cell_codes: "1" has code 1 here but 2 there. Codes past
// the table read as "x".
std::string_view cell_text(uint8_t code) {
  static constexpr std::string_view kTexts[] = {"x", "1", "0", "x", "rise", "fall", "1", "0"};
  return code < std::size(kTexts) ? kTexts[code] : kTexts[0];
}

std::vector<IndustrialDesc> heron_industrial_descs(std::span<const uint8_t> enables,
                                                   const std::array<bool, 6>& terminated) {
  std::vector<IndustrialDesc> out;
  // Always gives six records; inputs beyond the end of the enable bytes count as disabled.
  for (size_t i = 0; i < 6; ++i)
    out.push_back({i < enables.size() && enables[i] != 0, terminated[i] ? "120ohm" : "hi-z"});
  return out;
}

std::vector<uint16_t> mask_bit_indices(uint64_t mask, uint32_t from, uint32_t to) {
  std::vector<uint16_t> out;
  // The modulo keeps the shift below 64, as a wider one would be undefined, and makes the mask
  // repeat: mask 1 over [60, 66) gives 64.
  for (uint32_t i = from; i < to; ++i)
    if (mask >> (i % 64) & 1) out.push_back(static_cast<uint16_t>(i));
  return out;
}

std::vector<float> logic_level_volts(std::span<const uint8_t> codes) {
  std::vector<float> out;
  out.reserve(codes.size());
  for (uint8_t c : codes) out.push_back(logic_level_volts(c));
  return out;
}

std::vector<uint8_t> step_cell_codes(std::span<const std::string> cells) {
  std::vector<uint8_t> out;
  out.reserve(cells.size());
  // The comparison is exact, so "RISE" gives 0 just like "x".
  for (const std::string& c : cells)
    out.push_back(c == "0" ? 1 : c == "1" ? 2 : c == "rise" ? 3 : c == "fall" ? 4 : 0);
  return out;
}

std::vector<uint16_t> step_boundaries(std::span<const uint8_t> codes, size_t n, uint16_t start) {
  std::vector<uint16_t> out;
  // With codes 1, 3, 2, 3, 3, n = 4 and start = 10 the result is 11 and 13; the last 3 lies beyond
  // n.
  for (size_t i = 0; i < std::min(n, codes.size()); ++i)
    if (codes[i] == 3) out.push_back(static_cast<uint16_t>(start + i));
  return out;
}

std::vector<std::string> number_texts(uint32_t first, uint32_t end) {
  std::vector<std::string> out;
  // An empty or reversed range gives an empty list.
  for (uint32_t i = first; i < end; ++i) out.push_back(std::string("c").append(std::to_string(i)));
  return out;
}

}  // namespace quarvel::legacy
