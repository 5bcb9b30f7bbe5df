// The one error of the JSON layer: a kind, the message text and, for errors
// found while the text itself is read, the line and byte column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::json {

enum class ErrorCode : std::uint8_t {
  // Syntax: the message is fixed by the code.
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  KeyMustBeAString,
  TrailingComma,
  InvalidNumber,
  NumberOutOfRange,
  InvalidEscape,
  ControlCharacterWhileParsingString,
  InvalidUnicodeCodePoint,
  LoneLeadingSurrogateInHexEscape,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  TrailingCharacters,
  // What the values read so far would take exceeds the reader's budget.
  MemoryLimitExceeded,
  // Data: the message is built from the values involved.
  InvalidType,
  InvalidValue,
  InvalidLength,
  MissingField,
  DuplicateField,
  UnknownVariant,
};

// The fixed message of a syntax code; empty for the data codes.
std::string_view syntax_message(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::InvalidType;
  std::string message;
  // 0 when the error has no position.
  std::size_t line = 0;
  std::size_t column = 0;

  bool has_position() const { return line > 0; }
  // The message, followed by " at line L column C" when there is a position.
  std::string display() const;
};

Error syntax_error(ErrorCode code, std::size_t line, std::size_t column);

// The data errors. `found` is a rendering from describe.h; `expected` the
// text of what the reader wanted.
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t count, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// `names` are listed as "`a`", "`a` or `b`" or "one of `a`, `b`, `c`".
Error unknown_variant(std::string_view given, const std::string_view* names, std::size_t count);

// "N elements in sequence", or "1 element in sequence": what an array form
// with elements left over was expected to hold.
std::string elements_in_sequence(std::size_t fields);

}  // namespace quarvel::json
