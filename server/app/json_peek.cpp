/*
 * Checks a text as one JSON object in a single forward pass and picks out one string member,
 * without building a tree. Peek keeps a view of the text and a position that its parsing methods
 * advance. They return false at the first violation, which member() turns into none. The position
 * is not rewound, so a Peek serves one call. Members that are not wanted go through the same
 * checks with no output.
 */
#include "app/json_peek.h"

#include <cstdint>

#include "core/text.h"

namespace quarvel::app {
namespace {

// Bounds the recursion of value() and so the stack a hostile nesting could use. Member values
// start at depth 1: 128 nested empty arrays pass, but a number inside the innermost is at depth
// 129 and is refused.
constexpr int kMaxDepth = 128;

class Peek {
 public:
  explicit Peek(std::string_view s) : s_(s) {}

  std::optional<std::string> member(std::string_view key) {
    // Checked up front, so string() can copy bytes above 0x7F without looking at them.
    if (!is_valid_utf8(s_)) return std::nullopt;
    space();
    if (!eat('{')) return std::nullopt;
    std::optional<std::string> found;
    space();
    if (!eat('}')) {
      for (;;) {
        space();
        std::string name;
        if (!string(&name)) return std::nullopt;
        space();
        if (!eat(':')) return std::nullopt;
        space();
        if (name == key && peek() == '"') {
          std::string v;
          if (!string(&v)) return std::nullopt;
          found = std::move(v);
        } else {
          // A later non-string value cancels an earlier string: {"a":"x","a":1} gives none, while
          // {"a":1,"a":"x"} gives x.
          if (name == key) found.reset();
          if (!value(1)) return std::nullopt;
        }
        space();
        // The next round demands a string, so a comma before the closing brace is refused.
        if (eat(',')) continue;
        if (eat('}')) break;
        return std::nullopt;
      }
    }
    space();
    // Anything but white space after the object makes the whole text invalid, even if the member
    // was found.
    if (i_ != s_.size()) return std::nullopt;
    return found;
  }

 private:
  // Returns a zero byte at the end, which a real zero byte in the text would match; eat() and
  // digits() therefore check the position as well.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool eat(char c) {
    if (peek() != c || i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view w) {
    // Near the end substr gives a shorter piece, which cannot match.
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Expects white space before the value to be skipped already and leaves what follows to the
  // caller. That is how "truex" fails: the literal matches, then x is no comma or bracket.
  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '{': {
        ++i_;
        space();
        if (eat('}')) return true;
        for (;;) {
          space();
          if (!string(nullptr)) return false;
          space();
          if (!eat(':')) return false;
          space();
          if (!value(depth + 1)) return false;
          space();
          if (eat(',')) continue;
          return eat('}');
        }
      }
      case '[': {
        ++i_;
        space();
        if (eat(']')) return true;
        for (;;) {
          space();
          if (!value(depth + 1)) return false;
          space();
          if (eat(',')) continue;
          return eat(']');
        }
      }
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Also takes the end of the text and stray characters, which number() refuses for lack of a
      // digit.
      default: return number();
    }
  }

  bool digits() {
    size_t start = i_;
    while (peek() >= '0' && peek() <= '9' && i_ < s_.size()) ++i_;
    return i_ > start;
  }

  bool number() {
    eat('-');
    // A leading zero stands alone: for 01 this stops after the 0, and the caller then refuses the
    // 1.
    if (peek() == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (eat('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }

  // Appends a code point as UTF-8, or does nothing when only checking. For example 0xE9 becomes
  // the bytes C3 A9.
  static void put_utf8(std::string* out, uint32_t cp) {
    if (!out) return;
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (cp >> 18));
      *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads exactly four hex digits in either case; v is meaningful only when this returns true.
  bool hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // A JSON string; decoded into `out` when given. Lone surrogates are refused.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    for (;;) {
      if (i_ >= s_.size()) return false;
      char c = s_[i_++];
      if (c == '"') return true;
      // Control characters must be escaped. Without the cast, bytes above 0x7F would be negative
      // where char is signed and be refused too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case '"': case '\\': case '/': if (out) *out += e; break;
        case 'b': if (out) *out += '\b'; break;
        case 'f': if (out) *out += '\f'; break;
        case 'n': if (out) *out += '\n'; break;
        case 'r': if (out) *out += '\r'; break;
        case 't': if (out) *out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            if (!literal("\\u") || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  // Not owned, so the text must outlive the Peek.
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<std::string> top_level_string_member(std::string_view text, std::string_view key) {
  return Peek(text).member(key);
}

}  // namespace quarvel::app
