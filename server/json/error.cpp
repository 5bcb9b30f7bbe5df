/*
 * Builds the errors of the JSON layer in two families. Syntax errors take a fixed text chosen by
 * their code and a position from the caller. Data errors compose their text from what was found
 * and what was expected, and start without a position, which a caller that knows the place can
 * fill in afterwards. The display text joins the message and the position, if there is one.
 */
#include "json/error.h"

namespace quarvel::json {

// The views point at string literals, so they stay valid for the whole run. Data codes reach the
// default and give an empty view; so would a new syntax code added without a case here.
std::string_view syntax_message(ErrorCode code) {
  switch (code) {
    case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorCode::ExpectedSomeIdent: return "expected ident";
    case ErrorCode::ExpectedSomeValue: return "expected value";
    case ErrorCode::KeyMustBeAString: return "key must be a string";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ErrorCode::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::MemoryLimitExceeded: return "memory limit exceeded";
    default: return {};
  }
}

std::string Error::display() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Error syntax_error(ErrorCode code, std::size_t line, std::size_t column) {
  return Error{code, std::string(syntax_message(code)), line, column};
}

namespace {
Error data_error(ErrorCode code, std::string message) { return Error{code, std::move(message), 0, 0}; }

std::string found_expected(std::string_view head, std::string_view found, std::string_view expected) {
  std::string s;
  // 11 is the length of ", expected ", so the appends below need no second allocation.
  s.reserve(head.size() + found.size() + expected.size() + 11);
  s.append(head).append(found).append(", expected ").append(expected);
  return s;
}
}  // namespace

// With "null" found and "a boolean" expected the text is "invalid type: null, expected a boolean".
Error invalid_type(std::string_view found, std::string_view expected) {
  return data_error(ErrorCode::InvalidType, found_expected("invalid type: ", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return data_error(ErrorCode::InvalidValue, found_expected("invalid value: ", found, expected));
}

Error invalid_length(std::size_t count, std::string_view expected) {
  return data_error(ErrorCode::InvalidLength,
                    "invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) {
  return data_error(ErrorCode::MissingField, "missing field `" + std::string(key) + "`");
}

Error duplicate_field(std::string_view key) {
  return data_error(ErrorCode::DuplicateField, "duplicate field `" + std::string(key) + "`");
}

// The names appear in the order given, and `names` must point at `count` entries.
Error unknown_variant(std::string_view given, const std::string_view* names, std::size_t count) {
  std::string s = "unknown variant `";
  s.append(given).append("`, expected ");
  auto quoted = [&](std::string_view n) { s.append("`").append(n).append("`"); };
  if (count == 1) {
    quoted(names[0]);
  } else if (count == 2) {
    quoted(names[0]);
    s.append(" or ");
    quoted(names[1]);
  } else {
    s.append("one of ");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) s.append(", ");
      quoted(names[i]);
    }
  }
  return data_error(ErrorCode::UnknownVariant, std::move(s));
}

// Zero takes the plural, as in "0 elements in sequence".
std::string elements_in_sequence(std::size_t fields) {
  if (fields == 1) return "1 element in sequence";
  return std::to_string(fields) + " elements in sequence";
}

}  // namespace quarvel::json
