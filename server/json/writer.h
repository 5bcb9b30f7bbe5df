// The exact JSON writer: compact text appended to a growable buffer, numbers
// in the forms clients and golden tests rely on. Nothing here can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::json {

// A JSON string: quotation mark and reverse solidus escaped, \b \t \n \f \r,
// every other byte below 0x20 as \u00xx; everything else copied as it is.
// A byte sequence that is not UTF-8 becomes U+FFFD, so the output is always
// a valid text frame.
void write_string(std::string& out, std::string_view text);

void write_bool(std::string& out, bool value);
void write_null(std::string& out);

// Integers straight from their value, exact over the whole range.
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);

// The shortest decimal that reads back as the same value; an integral value
// keeps a decimal point ("1.0"); very large and very small magnitudes take
// the exponent form ("1e21", "2.5e-7"). Not finite: null.
void write_f64(std::string& out, double value);
void write_f32(std::string& out, float value);

}  // namespace quarvel::json
