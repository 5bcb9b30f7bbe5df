// One line of a CSV export under construction: cells separated by one
// Unicode character, quoted when they hold it, a double quote, CR or LF.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The eight decimal digits of `v` (below 10^8) at `out`, computed in the
// lanes of one 64-bit word: two halves of four digits, four pairs, eight
// digits, least significant last.
inline void write_eight_digits(uint32_t v, char* out) {
  uint64_t x = (v / 10000) | (uint64_t{v % 10000} << 32);
  uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007Full;  // ÷ 100, exact below 43699
  x = ((x - q * 100) << 16) | q;
  q = ((x * 103) >> 10) & 0x000F000F000F000Full;  // ÷ 10, exact below 179
  x = ((x - q * 10) << 8) | q;
  x += 0x3030303030303030ull;
  std::memcpy(out, &x, 8);
}

// `ns` nanoseconds as seconds with nine decimals.
inline char* write_nanoseconds(uint64_t ns, char* out) {
  const uint64_t whole = ns / 1'000'000'000u;
  const auto frac = static_cast<uint32_t>(ns - whole * 1'000'000'000u);
  if (whole < 10) *out++ = static_cast<char>('0' + whole);
  else out = std::to_chars(out, out + 24, whole).ptr;
  out[0] = '.';
  out[1] = static_cast<char>('0' + frac / 100'000'000u);
  write_eight_digits(frac % 100'000'000u, out + 2);
  return out + 10;
}

// Nanosecond times below kRisingBelow for rows in rising order, as
// write_nanoseconds writes them with `mark` as the decimal mark: the whole
// seconds and the mark are kept from row to row.
class RisingTimes {
 public:
  // Whole seconds of at most seven digits.
  static constexpr uint64_t kRisingBelow = 10'000'000'000'000'000u;
  explicit RisingTimes(char mark) : mark_(mark) { start(0); }
  // Writes up to 8 bytes past the time's end.
  [[gnu::always_inline]] char* write(uint64_t ns, char* out) {
    if (ns - base_ >= 1'000'000'000u) start(ns);  // another second, or an earlier time
    std::memcpy(out, prefix_, sizeof prefix_);
    out += prefix_len_;
    const auto frac = static_cast<uint32_t>(ns - base_);
    out[0] = static_cast<char>('0' + frac / 100'000'000u);
    write_eight_digits(frac % 100'000'000u, out + 1);
    return out + 9;
  }

 private:
  void start(uint64_t ns) {
    const uint64_t whole = ns / 1'000'000'000u;
    base_ = whole * 1'000'000'000u;
    char* end = std::to_chars(prefix_, prefix_ + 7, whole).ptr;
    *end++ = mark_;
    prefix_len_ = static_cast<size_t>(end - prefix_);
  }
  char mark_;
  char prefix_[8];
  size_t prefix_len_ = 0;
  uint64_t base_ = 0;
};

class CsvLine {
 public:
  CsvLine(std::string separator, uint64_t sample_rate, bool state_mode, bool decimal_comma);

  void clear() {
    text_.clear();
    first_cell_ = true;
  }
  void push_cell(std::string_view cell);
  // The most bytes write_cell writes for `cell`.
  static size_t cell_room(std::string_view cell) { return 2 * cell.size() + 2; }
  // `cell` at `out`, quoted (inner quotes doubled) when it holds the
  // separator, a double quote, CR or LF; returns the end.
  char* write_cell(std::string_view cell, char* out) const;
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

  // The sample period in whole nanoseconds when every position from `from`
  // to `to` is that many nanoseconds per sample, written without quotes;
  // else 0 (state mode, an inexact period, a separator that may occur).
  uint64_t plain_ns_per_sample(int64_t from, int64_t to) const {
    if (state_mode_ || position_needs_check_ || ns_per_sample_ == 0 || from < 0 || to < from) return 0;
    return static_cast<uint64_t>(to) < kExactBelow / ns_per_sample_ ? ns_per_sample_ : 0;
  }
  bool decimal_comma() const { return decimal_comma_; }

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
  bool quotes_for_[256] = {};  // with a one-byte separator: the bytes that need quotes
  bool first_cell_ = true;
};

}  // namespace quarvel::csv_export
