/*
 * Turns a value into the short text that error messages quote. The entry point switches on the
 * kind: strings are decoded one code point at a time and copied or escaped, floats go through the
 * number layout shared with written messages, and arrays and objects give just a word, so their
 * contents never lengthen a message. Nothing here keeps state between calls.
 */
#include "json/describe.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/writer.h"

namespace quarvel::json {

namespace {

// Code points a text rendering writes as an escape although they are not
// control characters: invisible formatting, separators, private use and
// non-characters.
bool prints(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp == 0xAD || cp == 0x34F || cp == 0x61C || cp == 0x180E) return false;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F))
    return false;
  if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB)) return false;
  if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  // Clearing the lowest bit matches the last two code points of a plane at once: 0x1FFFE and
  // 0x1FFFF both give 0xFFFE.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp >= 0xE0000 && cp <= 0xE0FFF) return false;  // tags and variation selectors
  return true;
}

// Decodes one code point of valid UTF-8 at s[i], advancing i.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut short by the end of the text is clamped, so the loop below stays inside s.
  if (i + len > s.size()) len = s.size() - i;
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  out.reserve(s.size() + 10);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    const std::uint32_t cp = next_code_point(s, i);
    // The continue in these cases goes on with the while loop and so skips the prints test below.
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (prints(cp)) {
      out.append(s.substr(start, i - start));
    } else {
      // A 32-bit value has at most 8 hex digits, so 16 bytes suffice.
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, cp, 16);
      out.append("\\u{").append(hex, r.ptr).append("}");
    }
  }
  out += '"';
  return out;
}

std::string shortest_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The same layout as messages write.
  std::string out;
  write_f64(out, d);
  return out;
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Kind::NegInt: return "integer `" + std::to_string(v.as_neg_int()) + "`";
    case Kind::Float: return "floating point `" + shortest_double(v.as_float()) + "`";
    case Kind::String: return describe_string(v.str());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return {};
}

}  // namespace quarvel::json
