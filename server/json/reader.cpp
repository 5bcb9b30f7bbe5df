/*
 * Parses JSON text in one forward pass over a shared index. Each step returns false on failure and
 * leaves its error in the reader, from where the caller takes it. Containers follow a fixed order:
 * enter, then next_element or next_key until no more is reported, then leave and the matching end
 * call. An optional shape limits lists and picks which object keys are kept; the others are
 * checked but not stored. Nesting depth and a byte budget bound what a document can use.
 */
#include "json/reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text.h"
#include "json/describe.h"
#include "core/utf8_lossy.h"

namespace quarvel::json {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a number text that does not fit a double: true when it is too large,
// false when it is too small (and so reads as zero). The text is already
// known to be well formed.
bool magnitude_too_large(std::string_view tok) {
  std::size_t i = 0;
  if (tok[i] == '-') ++i;
  // "123e400" gives 2 from its integer digits and 402 with the exponent, so it is too large;
  // "0.001e-400" gives -3 and then -403, so it is too small.
  std::int64_t exp10 = 0;  // decimal exponent of the first non-zero digit
  bool found = false;
  std::int64_t int_digits = 0;
  for (; i < tok.size() && is_digit(tok[i]); ++i) {
    // Counts the digits after the first non-zero one: 3 for "1234", and still 3 for "001234".
    if (found) ++int_digits;
    else if (tok[i] != '0') found = true, int_digits = 0;
  }
  if (found) exp10 = int_digits;
  if (i < tok.size() && tok[i] == '.') {
    ++i;
    std::int64_t pos = 0;
    for (; i < tok.size() && is_digit(tok[i]); ++i) {
      ++pos;
      if (!found && tok[i] != '0') found = true, exp10 = -pos;
    }
  }
  if (!found) return false;
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    bool neg = false;
    // Steps past either sign and records whether it was a minus.
    if (tok[i] == '+' || tok[i] == '-') neg = tok[i++] == '-';
    std::int64_t e = 0;
    for (; i < tok.size(); ++i) {
      // Growth stops once e has reached 2^40, so a long row of exponent digits cannot overflow it.
      if (e < (std::int64_t{1} << 40)) e = e * 10 + (tok[i] - '0');
    }
    exp10 += neg ? -e : e;
  }
  // The sign is enough: a number outside the range of a double has an exponent far from zero, near
  // 308 or more, or near -324 or less.
  return exp10 > 0;
}

}  // namespace

// Skips whitespace for good but leaves the byte it returns, so a second call gives the same
// answer.
std::optional<char> Reader::peek() {
  while (index_ < text_.size() && is_ws(text_[index_])) ++index_;
  if (index_ == text_.size()) return std::nullopt;
  return text_[index_];
}

// Counts from the start of the text on each call, a cost paid when an error is made and not while
// reading. For "ab\ncd" and i = 4 the line is 2 and the column 1, the bytes of that line before i.
void Reader::position(std::size_t i, std::size_t& line, std::size_t& column) const {
  std::size_t start_of_line = 0;
  line = 1;
  for (std::size_t k = 0; k < i; ++k) {
    if (text_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  column = i - start_of_line;
}

// The column counts the bytes already consumed on the line, so it names the last byte read.
Error Reader::error_here(ErrorCode code) const {
  std::size_t line, column;
  position(index_, line, column);
  return syntax_error(code, line, column);
}

Error Reader::error_at(ErrorCode code, std::size_t i) const {
  // Computed from the bytes before it, so a line feed at fault keeps the
  // line it ends.
  std::size_t line, column;
  // Adding 1 to the column below makes it name byte i itself, counted from 1.
  position(i, line, column);
  return syntax_error(code, line, column + 1);
}

// At the end of the text there is no byte to point at, so the count of consumed bytes is used.
Error Reader::error_peek(ErrorCode code) const {
  if (index_ >= text_.size()) return error_here(code);
  return error_at(code, index_);
}

// Gives a data error the current place; an error that already has a position keeps it.
Error Reader::at_here(Error e) const {
  if (!e.has_position()) position(index_, e.line, e.column);
  return e;
}

// Returns false so that a caller can store the error and leave in one statement.
bool Reader::fail(Error e) {
  error_ = std::move(e);
  return false;
}

// Expects the first letter to be consumed already. In "nxll" the x fails at column 2. What follows
// the word is not checked: in "nullx" the x is left for the next step to refuse.
bool Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return fail(error_here(ErrorCode::EofWhileParsingValue));
    if (text_[index_] != expected) return fail(error_peek(ErrorCode::ExpectedSomeIdent));
    ++index_;
  }
  return true;
}

// Must start at a minus or a digit. The grammar is checked by hand first, as from_chars accepts
// forms that JSON does not; then the text is converted and passed along with the value.
bool Reader::read_number(Value& out) {
  const std::size_t n = text_.size();
  const std::size_t start = index_;
  const bool positive = text_[index_] != '-';
  if (!positive) ++index_;
  if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingValue));
  const char first = text_[index_];
  if (first == '0') {
    ++index_;
    // Only one leading zero.
    if (index_ < n && is_digit(text_[index_])) return fail(error_peek(ErrorCode::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    ++index_;
    while (index_ < n && is_digit(text_[index_])) ++index_;
  } else {
    return fail(error_peek(ErrorCode::InvalidNumber));
  }
  bool is_float = false;
  if (index_ < n && text_[index_] == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (index_ < n && is_digit(text_[index_])) ++index_;
    // At least one digit must follow the point: "1." at the end of the text is an EOF error, "1.x"
    // an invalid number.
    if (index_ == digits) {
      return fail(error_peek(index_ < n ? ErrorCode::InvalidNumber : ErrorCode::EofWhileParsingValue));
    }
    is_float = true;
  }
  if (index_ < n && (text_[index_] == 'e' || text_[index_] == 'E')) {
    ++index_;
    if (index_ < n && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingValue));
    if (!is_digit(text_[index_])) return fail(error_peek(ErrorCode::InvalidNumber));
    ++index_;
    while (index_ < n && is_digit(text_[index_])) ++index_;
    is_float = true;
  }

  const std::string_view tok = text_.substr(start, index_ - start);
  if (!is_float) {
    // from_chars takes no minus for an unsigned type, so the magnitude is read alone.
    const std::string_view digits = positive ? tok : tok.substr(1);
    std::uint64_t u = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    // An integer beyond 64 bits fails here and falls through to the double below:
    // 18446744073709551616 becomes a float.
    if (ec == std::errc()) {
      if (positive) {
        out = Value::uint(u, std::string(tok));
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (u != 0 && u <= kMinMagnitude) {
        // -2^63 has no positive counterpart; build it without overflow.
        const std::int64_t i = u == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(u);
        out = Value::neg_int(i, std::string(tok));
        return true;
      }
      // -0 and integers below -2^63 are read as doubles.
    }
  }
  double d = 0;
  auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  // from_chars reports too large and too small with the same code and leaves d untouched. So 1e400
  // is refused, while -1e-400 becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_too_large(tok)) return fail(error_here(ErrorCode::NumberOutOfRange));
    d = positive ? 0.0 : -0.0;
  } else if (ec != std::errc() || std::isinf(d)) {
    return fail(error_here(ErrorCode::NumberOutOfRange));
  }
  out = Value::floating(d, std::string(tok));
  return true;
}

// Reads exactly four digits: "00e9" gives 0xE9.
bool Reader::hex4(unsigned& out) {
  if (index_ + 4 > text_.size()) {
    // With fewer than four bytes left the index moves to the end, so the error points there
    // whatever those bytes are.
    index_ = text_.size();
    return fail(error_here(ErrorCode::EofWhileParsingString));
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(text_[index_]);
    if (v < 0) return fail(error_peek(ErrorCode::InvalidEscape));
    ++index_;
    out = (out << 4) | static_cast<unsigned>(v);
  }
  return true;
}

// Called with the index just past the backslash. It appends, so the text decoded so far stays in
// out.
bool Reader::read_escape(std::string& out) {
  const std::size_t n = text_.size();
  if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingString));
  switch (text_[index_++]) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    // The switch has already stepped past the letter, hence the index one back.
    default: return fail(error_at(ErrorCode::InvalidEscape, index_ - 1));
  }
  unsigned first;
  if (!hex4(first)) return false;
  // A trailing half with no leading half before it.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail(error_here(ErrorCode::InvalidUnicodeCodePoint));
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  // A leading surrogate: the trailing half must follow as a second escape.
  for (char expected : {'\\', 'u'}) {
    if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingString));
    if (text_[index_] != expected) return fail(error_peek(ErrorCode::UnexpectedEndOfHexEscape));
    ++index_;
  }
  unsigned second;
  if (!hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) {
    return fail(error_here(ErrorCode::LoneLeadingSurrogateInHexEscape));
  }
  // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
  // 0x1F600.
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

bool Reader::read_string(std::string& out) {
  const std::size_t n = text_.size();
  ++index_;  // the opening quote
  out.clear();
  // Start of the plain bytes not yet copied; they are appended in one piece at the next escape or
  // at the closing quote.
  std::size_t run = index_;
  for (;;) {
    while (index_ < n) {
      // Unsigned, because bytes from 0x80 up could be negative as char and then pass for control
      // characters.
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingString));
    const char c = text_[index_];
    if (c == '"') {
      out.append(text_.data() + run, index_ - run);
      ++index_;
      // Checked on the finished text, after the closing quote is consumed, so a multi-byte
      // character split by an escape is refused too.
      if (!is_valid_utf8(out)) return fail(error_here(ErrorCode::InvalidUnicodeCodePoint));
      return true;
    }
    if (c == '\\') {
      out.append(text_.data() + run, index_ - run);
      ++index_;
      if (!read_escape(out)) return false;
      run = index_;
      continue;
    }
    return fail(error_peek(ErrorCode::ControlCharacterWhileParsingString));
  }
}

// Reads a scalar in full to quote it, so a syntax error inside it is reported in place of the type
// error. Arrays and objects are named by their bracket and not read. Whitespace is not skipped
// here, so the index must already be at the value.
Error Reader::invalid_type_here(std::string_view expected) {
  std::string found;
  const char c = index_ < text_.size() ? text_[index_] : '\0';
  switch (c) {
    case 'n':
      eat();
      if (!ident("ull")) return take_error();
      found = "null";
      break;
    case 't':
      eat();
      if (!ident("rue")) return take_error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!ident("alse")) return take_error();
      found = "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!read_string(s)) return take_error();
      found = describe(Value::string(std::move(s)));
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return error_peek(ErrorCode::ExpectedSomeValue);
      Value v;
      if (!read_number(v)) return take_error();
      found = describe(v);
    }
  }
  return at_here(invalid_type(found, expected));
}

bool Reader::enter() {
  // The bracket that brings the count to 0 is refused: a start of 3 admits two levels.
  if (--remaining_depth_ == 0) return fail(error_peek(ErrorCode::RecursionLimitExceeded));
  eat();
  return true;
}

// On no more, the closing bracket is left for end_array. `first` lets the first element come
// without a comma; in "[,1]" the comma is therefore left in place, and reading it as a value
// fails.
bool Reader::next_element(bool& first, bool& more) {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingList));
  if (*c == ']') {
    more = false;
    return true;
  }
  if (*c == ',' && !first) {
    eat();
    const auto d = peek();
    if (!d) return fail(error_peek(ErrorCode::EofWhileParsingValue));
    if (*d == ']') return fail(error_peek(ErrorCode::TrailingComma));
  } else if (first) {
    first = false;
  } else {
    return fail(error_peek(ErrorCode::ExpectedListCommaOrEnd));
  }
  more = true;
  return true;
}

// Works as next_element does, and also reads the key. A comma right after the opening brace is
// refused as a key that is no string.
bool Reader::next_key(bool& first, bool& more, std::string& key) {
  auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingObject));
  if (*c == '}') {
    more = false;
    return true;
  }
  if (*c == ',' && !first) {
    eat();
    c = peek();
    if (!c) return fail(error_peek(ErrorCode::EofWhileParsingValue));
  } else if (first) {
    first = false;
  } else {
    return fail(error_peek(ErrorCode::ExpectedObjectCommaOrEnd));
  }
  if (*c == '"') {
    more = true;
    return read_string(key);
  }
  if (*c == '}') return fail(error_peek(ErrorCode::TrailingComma));
  return fail(error_peek(ErrorCode::KeyMustBeAString));
}

bool Reader::colon() {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingObject));
  if (*c != ':') return fail(error_peek(ErrorCode::ExpectedColon));
  eat();
  return true;
}

bool Reader::end_array() {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingList));
  if (*c == ']') {
    eat();
    return true;
  }
  if (*c == ',') {
    eat();
    const auto d = peek();
    // Looks past the comma to tell "[1,]" from an array with further elements.
    return fail(error_peek(d && *d == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters));
  }
  return fail(error_peek(ErrorCode::TrailingCharacters));
}

bool Reader::end_object() {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingObject));
  if (*c == '}') {
    eat();
    return true;
  }
  // Unlike end_array, a comma is reported as trailing without a look at what follows.
  return fail(error_peek(*c == ',' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters));
}

// Whitespace after the value is allowed, since peek skips it.
bool Reader::finish() {
  if (peek()) return fail(error_peek(ErrorCode::TrailingCharacters));
  return true;
}

bool Reader::charge(std::size_t bytes) {
  // Compared before subtracting, as the unsigned budget would wrap. No step here gives bytes back,
  // so the budget covers the whole document.
  if (bytes > budget_) return fail(error_peek(ErrorCode::MemoryLimitExceeded));
  budget_ -= bytes;
  return true;
}

// An element or member is charged twice its size: a vector holds up to
// twice what it uses while it grows.
bool Reader::read_array(Value& out, const Shape* shape) {
  if (!enter()) return false;
  const bool list = shape && shape->kind == Shape::Kind::list;
  Value::Array items;
  bool first = true, more = false;
  for (std::size_t i = 0;; ++i) {
    if (!next_element(first, more)) return false;
    if (!more) break;
    // Checked before the element is read: with a limit of 2, the third fails as "invalid length 3,
    // expected at most 2 elements".
    if (list && i == shape->max_items)
      return fail(at_here(invalid_length(i + 1, "at most " + std::to_string(shape->max_items) + " elements")));
    if (!charge(2 * sizeof(Value))) return false;
    items.emplace_back();
    // Without a shape everything below is kept. A shape that is no list is asked by place, for a
    // record in its array form.
    const Shape* element = !shape ? nullptr : list ? shape->element.get() : shape->position(i);
    if (!read_value(items.back(), element)) return false;
  }
  leave();
  if (!end_array()) return false;
  out = Value::array(std::move(items));
  return true;
}

// With a shape, only the keys of the record are kept (none when a list was
// expected: the reader of a list refuses any object alike).
bool Reader::read_object(Value& out, const Shape* shape) {
  if (!enter()) return false;
  const bool record = shape && shape->kind == Shape::Kind::record;
  Value::Object members;
  bool first = true, more = false;
  std::string key;
  for (;;) {
    if (!next_key(first, more, key)) return false;
    if (!more) break;
    if (!colon()) return false;
    // Stays false for a shape that is no record, so all its members are skipped.
    bool known = !shape;
    const Shape* value = record ? shape->field(key, known) : nullptr;
    if (!known) {
      // The value must still be well formed, but it is not charged to the budget.
      if (!skip_value()) return false;
      continue;
    }
    if (!charge(2 * sizeof(Member) + key.size())) return false;
    // Moving from key is fine here because read_string clears it before the next use. Repeated
    // keys are all kept, which lets the record reader refuse them.
    members.push_back(Member{std::move(key), Value()});
    if (!read_value(members.back().value, value)) return false;
  }
  leave();
  if (!end_object()) return false;
  out = Value::object(std::move(members));
  return true;
}

// The first byte after whitespace decides the kind.
bool Reader::read_value(Value& out, const Shape* shape) {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingValue));
  switch (*c) {
    case 'n':
      eat();
      if (!ident("ull")) return false;
      out = Value();
      return true;
    case 't':
      eat();
      if (!ident("rue")) return false;
      out = Value(true);
      return true;
    case 'f':
      eat();
      if (!ident("alse")) return false;
      out = Value(false);
      return true;
    case '"': {
      std::string s;
      if (!read_string(s) || !charge(s.size())) return false;
      out = Value::string(std::move(s));
      return true;
    }
    case '[': return read_array(out, shape);
    case '{': return read_object(out, shape);
    default:
      if (*c == '-' || is_digit(*c)) {
        if (!read_number(out)) return false;
        // Texts of up to 15 bytes live inside the value.
        return out.number_text().size() <= 15 || charge(out.number_text().size());
      }
      return fail(error_peek(ErrorCode::ExpectedSomeValue));
  }
}

// As read_string, without keeping the text: each run between escapes is
// checked as UTF-8 where it lies (an escape always yields whole characters,
// so the runs are valid exactly when the whole text would be).
bool Reader::skip_string() {
  const std::size_t n = text_.size();
  ++index_;  // the opening quote
  std::size_t run = index_;
  // A bad run is remembered rather than reported at once, so a later syntax error in the string
  // comes first, as in read_string.
  bool valid = true;
  std::string escaped;
  for (;;) {
    while (index_ < n) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == n) return fail(error_here(ErrorCode::EofWhileParsingString));
    const char c = text_[index_];
    if (c == '"' || c == '\\') {
      valid = valid && is_valid_utf8(text_.substr(run, index_ - run));
      ++index_;
      if (c == '"') return valid || fail(error_here(ErrorCode::InvalidUnicodeCodePoint));
      // The decoded escape is thrown away; clearing keeps the buffer from growing with the string.
      escaped.clear();
      if (!read_escape(escaped)) return false;
      run = index_;
      continue;
    }
    return fail(error_peek(ErrorCode::ControlCharacterWhileParsingString));
  }
}

// Follows the same grammar and depth limit as read_value but builds no tree, so an ignored key
// cannot hide malformed text.
bool Reader::skip_value() {
  const auto c = peek();
  if (!c) return fail(error_peek(ErrorCode::EofWhileParsingValue));
  switch (*c) {
    case 'n': eat(); return ident("ull");
    case 't': eat(); return ident("rue");
    case 'f': eat(); return ident("alse");
    case '"': return skip_string();
    case '[': {
      if (!enter()) return false;
      bool first = true, more = false;
      for (;;) {
        if (!next_element(first, more)) return false;
        if (!more) break;
        if (!skip_value()) return false;
      }
      leave();
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      bool first = true, more = false;
      std::string key;
      for (;;) {
        if (!next_key(first, more, key)) return false;
        if (!more) break;
        if (!colon() || !skip_value()) return false;
      }
      leave();
      return end_object();
    }
    default:
      if (*c == '-' || is_digit(*c)) {
        // Converted although unused, so that 1e400 is refused here too.
        Value number;
        return read_number(number);
      }
      return fail(error_peek(ErrorCode::ExpectedSomeValue));
  }
}

Result<Value, Error> read_document(std::string_view text) {
  Reader r(text);
  Value v;
  // finish runs only after a value was read; whichever step fails has left its error in the
  // reader.
  if (!r.read_value(v) || !r.finish()) return err(r.take_error());
  return v;
}

}  // namespace quarvel::json
