// The strict JSON reader (RFC 8259). It reads one text once, front to back,
// and reports the first problem with its line and byte column. Besides whole
// documents it offers the steps a caller needs to take one container apart
// itself (the request envelope reads its tag that way before the rest).
//
// Positions: an error at a byte that was looked at but not taken has that
// byte's column (counted from 1); an error after a complete token has the
// column of the token's last byte; at the end of the text the column is the
// number of bytes on the last line. Lines count line feeds from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/error.h"
#include "json/shape.h"
#include "json/value.h"

namespace quarvel::json {

// Arrays and objects nest at most this deep; the outermost counts as 1.
inline constexpr int kMaxDepth = 127;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips white space (space, tab, line feed, carriage return) and returns
  // the next byte without taking it.
  std::optional<char> peek();
  void eat() { ++index_; }

  // Every step below returns false on failure and leaves the error in
  // error(); the reader is not used after a failure.
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

  // Reads one value of any kind.
  bool read_value(Value& out) { return read_value(out, nullptr); }
  // Reads one value as `shape` says (none: built whole): the value of a key
  // the record does not read is checked and skipped, a list with more than
  // its most elements is refused at the first one too many.
  bool read_value(Value& out, const Shape* shape);
  // Checks one value of any kind and builds nothing of it.
  bool skip_value();
  // What the values built from here on may take in memory, about: each
  // element and member, each string and long number text is charged as it
  // is built, and the read fails once the budget is spent.
  void set_budget(std::size_t bytes) { budget_ = bytes; }
  // Reads a string; the next byte must be its opening quote.
  bool read_string(std::string& out);
  // The invalid-type error for the value at the next byte, which has been
  // peeked: a scalar is read to its end first (its own syntax error wins),
  // an array or object is refused unread.
  Error invalid_type_here(std::string_view expected);

  // Taking a container apart by hand. enter() checks the nesting limit at
  // the bracket and takes it; next_element()/next_key() report whether one
  // more element or member follows (false at the closing bracket, which is
  // left for end_array()/end_object()).
  bool enter();
  void leave() { ++remaining_depth_; }
  bool next_element(bool& first, bool& more);
  bool next_key(bool& first, bool& more, std::string& key);
  bool colon();
  bool end_array();
  bool end_object();
  // Only white space may follow the document.
  bool finish();

  // Gives a data error the position of what has been read so far.
  Error at_here(Error e) const;
  Error error_here(ErrorCode code) const;
  // The error at the next byte (at the end of the text, error_here()).
  Error error_peek(ErrorCode code) const;

 private:
  bool fail(Error e);
  // The error at the byte at index i: its own line and column.
  Error error_at(ErrorCode code, std::size_t i) const;
  bool ident(std::string_view rest);
  bool read_number(Value& out);
  bool read_array(Value& out, const Shape* shape);
  bool read_object(Value& out, const Shape* shape);
  bool skip_string();
  bool charge(std::size_t bytes);
  bool read_escape(std::string& out);
  bool hex4(unsigned& out);
  void position(std::size_t i, std::size_t& line, std::size_t& column) const;

  std::string_view text_;
  std::size_t index_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  std::size_t budget_ = SIZE_MAX;
  Error error_;
};

// Reads a whole document: one value and nothing but white space after it.
Result<Value, Error> read_document(std::string_view text);

}  // namespace quarvel::json
