// The longest text a script may hand to the server in one value (an item's
// content, a packet text, a console line). Longer texts are cut at a
// character boundary, so a script cannot fill the server's memory or a
// client's log with a few huge strings.
#pragma once

#include <cstddef>
#include <string>

namespace quarvel::script {

inline constexpr size_t kMaxScriptText = 4096;

// True when the text was cut.
inline bool bound_text(std::string& s) {
  if (s.size() <= kMaxScriptText) return false;
  size_t n = kMaxScriptText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // not inside a character
  s.resize(n);
  return true;
}

}  // namespace quarvel::script
