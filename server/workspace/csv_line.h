// One line of a CSV export under construction: cells separated by one
// Unicode character, quoted when they hold it, a double quote, CR or LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::csv_export {

// The first character of `separator` as UTF-8 bytes; ";" when empty.
std::string separator_bytes(std::string_view separator);

class CsvLine {
 public:
  CsvLine(std::string separator, uint64_t sample_rate, bool state_mode, bool decimal_comma);

  void clear() {
    text_.clear();
    first_cell_ = true;
  }
  void push_cell(std::string_view cell);
  // "1" or "0": quoted only when the separator is that digit.
  void push_level(bool high) {
    if (!first_cell_) text_ += sep_;
    first_cell_ = false;
    const char* cell = high ? "1" : "0";
    if (sep_.size() == 1 && sep_[0] == cell[0]) text_ += high ? "\"1\"" : "\"0\"";
    else text_ += cell;
  }
  // "Sample" numbers in state mode, else seconds with nine decimals.
  void push_position(int64_t sample);
  const std::string& text() const { return text_; }
  bool state_mode() const { return state_mode_; }

 private:
  std::string text_;
  std::string sep_;
  double seconds_per_sample_;
  bool state_mode_;
  bool decimal_comma_;
  bool first_cell_ = true;
};

}  // namespace quarvel::csv_export
