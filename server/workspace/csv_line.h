// One line of a CSV export under construction: cells separated by one
// Unicode character, quoted when they hold it, a double quote, CR or LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::csv_export {

// The first character of `separator` as UTF-8 bytes; ";" when empty.
std::string separator_bytes(std::string_view separator);

// The room a position cell takes at most, quotes included.
inline constexpr size_t kMaxPositionCell = 72;

// `seconds` (below 2^63 in magnitude, as any sample times a sample period
// is) in fixed-point notation with nine decimals, as "{:.9f}" writes it;
// returns the end of the text.
char* write_nine_decimals(double seconds, char* out);

// `ns` nanoseconds as seconds with nine decimals.
char* write_nanoseconds(uint64_t ns, char* out);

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
    text_ += level_cell(high);
  }
  std::string_view level_cell(bool high) const {
    const char* cell = high ? "1" : "0";
    if (sep_.size() == 1 && sep_[0] == cell[0]) return high ? "\"1\"" : "\"0\"";
    return cell;
  }
  // "Sample" numbers in state mode, else seconds with nine decimals.
  void push_position(int64_t sample);
  // The position cell as push_position writes it, quotes included, at `out`
  // (room for kMaxPositionCell bytes); returns the end of the cell.
  char* write_position(int64_t sample, char* out) const;

  const std::string& text() const { return text_; }
  const std::string& separator() const { return sep_; }
  bool state_mode() const { return state_mode_; }

 private:
  std::string text_;
  std::string sep_;
  double seconds_per_sample_;
  // The sample period in whole nanoseconds when it is one, else 0; the
  // shortcut holds while the time stays below kExactBelow nanoseconds.
  static constexpr uint64_t kExactBelow = uint64_t{1} << 50;
  uint64_t ns_per_sample_;
  bool state_mode_;
  bool decimal_comma_;
  bool position_needs_check_;  // the separator may occur in a position cell
  bool first_cell_ = true;
};

}  // namespace quarvel::csv_export
