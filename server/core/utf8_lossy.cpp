/*
 * Measures UTF-8 sequences one at a time and uses that to copy text with its ill-formed pieces
 * replaced.
 */
#include "core/utf8_lossy.h"

namespace quarvel {

// An ASCII byte counts as bad here, so callers step over those first.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto at = [&](std::size_t k) -> unsigned {
    // 0x100 exceeds every byte range, so a sequence cut off by the end fails like a wrong byte.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100;
  };
  const unsigned c = at(0);
  std::size_t len;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned b = at(k);
    const unsigned min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      // Only the bytes before the offending one are skipped: E2 82 41 gives 2, and 41 is then read
      // afresh.
      bad = k;
      return 0;
    }
  }
  return len;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    if (const std::size_t len = utf8_sequence(s, i, bad); len != 0) {
      i += len;
      continue;
    }
    // Copies the valid stretch since the last replacement in one piece.
    out.append(s.substr(run, i - run)).append(kReplacementCharacter);
    i += bad;
    run = i;
  }
  out.append(s.substr(run));
  return out;
}

}  // namespace quarvel
