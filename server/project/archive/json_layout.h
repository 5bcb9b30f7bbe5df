// The layout of the archive's JSON entries: two spaces of indentation per
// level, ": " after a key, each member and element on its own line, [] and
// {} when empty, no newline at the end. Strings and numbers are copied as
// they are, so the record writers decide their forms.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::project {

// Lays out one JSON text (compact or not); white space outside strings is
// dropped first, so laying out a laid-out text changes nothing. The input
// is the output of our own writers: its syntax is not checked.
std::string layout_json(std::string_view json);

}  // namespace quarvel::project
