// A failure of the older-file reader: what kind it is decides what the user
// is shown (a refusal's own sentence, or the damaged-file text).
#pragma once

#include <string>

namespace quarvel::legacy {

enum class LegacyErrorKind {
  invalid_input,  // a kind of file this version does not read; the text is for the user
  invalid_data,   // a check of the layout failed
  end_of_file,    // the file ended inside a value
  io,             // the file itself could not be read or repositioned
  cancelled,      // the caller asked the read to stop
};

struct LegacyError {
  LegacyErrorKind kind = LegacyErrorKind::invalid_data;
  std::string text;
};

inline constexpr const char* kEndOfFileText = "unexpected end of file";

inline LegacyError format_error(std::string text) { return {LegacyErrorKind::invalid_data, std::move(text)}; }
inline LegacyError refusal(std::string text) { return {LegacyErrorKind::invalid_input, std::move(text)}; }
inline LegacyError end_of_file() { return {LegacyErrorKind::end_of_file, kEndOfFileText}; }
inline LegacyError cancelled() { return {LegacyErrorKind::cancelled, "cancelled"}; }

}  // namespace quarvel::legacy
