/*
 * Builds one line of CSV text cell by cell. Positions are formatted into a local buffer and then
 * go through push_cell like other text, so a single place decides on separators and quotes.
 */
#include "workspace/csv_line.h"

#include <fmt/format.h>

namespace quarvel::csv_export {

std::string separator_bytes(std::string_view s) {
  if (s.empty()) return ";";
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0x80 matches no pattern and gives 0.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > s.size()) return "\xEF\xBF\xBD";  // not UTF-8: the replacement character
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
  return std::string(s.substr(0, n));
}

CsvLine::CsvLine(std::string separator, uint64_t sample_rate, bool state_mode, bool decimal_comma)
    : sep_(std::move(separator)),
      seconds_per_sample_(1.0 / static_cast<double>(sample_rate == 0 ? 1 : sample_rate)),
      state_mode_(state_mode),
      decimal_comma_(decimal_comma) {}

void CsvLine::push_cell(std::string_view cell) {
  if (!first_cell_) text_ += sep_;
  first_cell_ = false;
  const bool quote = cell.find_first_of("\"\r\n") != std::string_view::npos || cell.find(sep_) != std::string_view::npos;
  if (!quote) {
    text_ += cell;
    return;
  }
  text_ += '"';
  for (char c : cell) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == '"') text_ += '"';
    text_ += c;
  }
  text_ += '"';
}

void CsvLine::push_position(int64_t sample) {
  char buf[64];
  fmt::format_to_n_result<char*> r;
  if (state_mode_) {
    r = fmt::format_to_n(buf, sizeof buf, "{}", sample);
  } else {
    r = fmt::format_to_n(buf, sizeof buf, "{:.9f}", static_cast<double>(sample) * seconds_per_sample_);
    // Swapped before push_cell looks at the text, so with a comma as separator the cell comes out
    // quoted, as "1,500000000".
    if (decimal_comma_)
      for (char* c = buf; c != r.out; ++c)
        if (*c == '.') *c = ',';
  }
  push_cell(std::string_view(buf, static_cast<size_t>(r.out - buf)));
}

}  // namespace quarvel::csv_export
