// How error texts render an offending value: "integer `5`",
// "floating point `1.0`", "string \"a\"", "boolean `true`", "null",
// "sequence", "map".
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace quarvel::json {

std::string describe(const Value& v);

// "string " and the text between double quotes, with quotes, backslashes and
// characters that do not print escaped.
std::string describe_string(std::string_view s);

// The shortest text that reads back to the same double, written plainly for
// magnitudes from 1e-5 up to below 1e16 (always with a digit after the
// point) and with an exponent otherwise: 1.0, 0.0001, 1e16, 1.5e-7, -0.0.
std::string shortest_double(double d);

}  // namespace quarvel::json
