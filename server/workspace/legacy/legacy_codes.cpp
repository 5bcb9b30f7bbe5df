/*
 * Translates stored numeric codes and UTF-16 units into text and records, one element at a time.
 * No input is rejected: unknown pull codes and broken surrogates get a fallback value.
 */
#include "workspace/legacy/legacy_codes.h"

namespace quarvel::legacy {

std::vector<std::string> pull_names(std::span<const uint8_t> codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  for (uint8_t c : codes) out.emplace_back(c == 1 ? "up" : c == 2 ? "none" : "down");
  return out;
}

std::vector<IndustrialDesc> terminations(uint16_t word, uint32_t from, uint32_t to) {
  std::vector<IndustrialDesc> out;
  for (uint32_t k = from; k < to && k < 6; ++k) {
    // With word 0x0201, input 0 has bits 0 and 9 set and comes out enabled with "120ohm"; input 1
    // comes out disabled with "hi-z".
    const bool terminated = k < 3 && (word >> (9 + k)) & 1;
    out.push_back({static_cast<bool>((word >> k) & 1), terminated ? "120ohm" : "hi-z"});
  }
  return out;
}

namespace {
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
}  // namespace

void utf16_to_string(std::span<const uint16_t> units, std::string& out) {
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    // The length check comes before units[i + 1] is read, so a high surrogate at the very end
    // counts as unpaired.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
}

}  // namespace quarvel::legacy
