/*
 * Validates UTF-8 and trims white space by scanning the caller's bytes, without copying them.
 */
#include "core/text.h"

#include "core/utf8_lossy.h"

namespace quarvel {

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t len = utf8_sequence(s, i, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = s.size();
  while (b < e && ws(s[b])) ++b;
  while (e > b && ws(s[e - 1])) --e;
  // Blank text gives an empty view; the view points into the caller's text, which must outlive it.
  return s.substr(b, e - b);
}

}  // namespace quarvel
