#include "export/csv_line.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace quarvel::csv_export {
namespace {

// The exact value of `x` (finite, positive) in whole nanoseconds, rounded to
// nearest; false when that needs more than 64 bits, or the value lies exactly
// halfway, or `x` is too small or too large for the integer path.
bool whole_nanoseconds(double x, uint64_t& ns) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  if (field == 0 || field == 0x7FF) return false;
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int shift = 1075 - field;  // x = mantissa / 2^shift
  if (shift <= 0 || shift >= 120) return false;
  const unsigned __int128 p = static_cast<unsigned __int128>(mantissa) * 1'000'000'000u;
  unsigned __int128 q = p >> shift;
  const unsigned __int128 rest = p - (q << shift);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (rest == half) return false;
  if (rest > half) ++q;
  if (q >> 64) return false;
  ns = static_cast<uint64_t>(q);
  return true;
}

}  // namespace

char* write_nine_decimals(double seconds, char* out) {
  uint64_t ns = 0;
  const bool negative = std::signbit(seconds);
  if (seconds != 0 && !whole_nanoseconds(negative ? -seconds : seconds, ns))
    return fmt::format_to_n(out, kMaxPositionCell - 2, "{:.9f}", seconds).out;
  if (negative) *out++ = '-';
  return write_nanoseconds(ns, out);
}

std::string separator_bytes(std::string_view s) {
  if (s.empty()) return ";";
  const auto b = static_cast<unsigned char>(s[0]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > s.size()) return "\xEF\xBF\xBD";  // not UTF-8: the replacement character
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return "\xEF\xBF\xBD";
  return std::string(s.substr(0, n));
}

CsvLine::CsvLine(std::string separator, uint64_t sample_rate, bool state_mode, bool decimal_comma)
    : sep_(std::move(separator)),
      seconds_per_sample_(1.0 / static_cast<double>(sample_rate == 0 ? 1 : sample_rate)),
      ns_per_sample_(sample_rate == 0                            ? 1'000'000'000u
                     : 1'000'000'000u % sample_rate == 0 ? 1'000'000'000u / sample_rate
                                                         : 0),
      state_mode_(state_mode),
      decimal_comma_(decimal_comma),
      position_needs_check_(sep_.size() == 1 && std::string_view("0123456789-.,").find(sep_[0]) != std::string_view::npos) {
  if (sep_.size() == 1)
    for (char c : {'"', '\r', '\n', sep_[0]}) quotes_for_[static_cast<unsigned char>(c)] = true;
}

void CsvLine::push_cell(std::string_view cell) {
  if (!first_cell_) text_ += sep_;
  first_cell_ = false;
  const size_t at = text_.size();
  text_.resize(at + cell_room(cell));
  text_.resize(static_cast<size_t>(write_cell(cell, text_.data() + at) - text_.data()));
}

char* CsvLine::write_cell(std::string_view cell, char* out) const {
  bool quote = false;
  if (sep_.size() == 1) {
    for (char c : cell)
      if (quotes_for_[static_cast<unsigned char>(c)]) {
        quote = true;
        break;
      }
  } else {
    quote = cell.find_first_of("\"\r\n") != std::string_view::npos || cell.find(sep_) != std::string_view::npos;
  }
  if (!quote) {
    if (!cell.empty()) std::memcpy(out, cell.data(), cell.size());
    return out + cell.size();
  }
  *out++ = '"';
  for (char c : cell) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

char* CsvLine::write_position(int64_t sample, char* out) const {
  char* end;
  if (state_mode_) {
    end = std::to_chars(out, out + 24, sample).ptr;
  } else if (ns_per_sample_ != 0 && sample >= 0 && static_cast<uint64_t>(sample) < kExactBelow / ns_per_sample_) {
    // A whole number of nanoseconds per sample: the double product lies
    // within far less than half a nanosecond of sample x period, so it
    // prints as that exact count.
    end = write_nanoseconds(static_cast<uint64_t>(sample) * ns_per_sample_, out);
    if (decimal_comma_) end[-10] = ',';
  } else {
    end = write_nine_decimals(static_cast<double>(sample) * seconds_per_sample_, out);
    if (decimal_comma_)
      for (char* c = out; c != end; ++c)
        if (*c == '.') *c = ',';
  }
  // The text holds only digits, a sign and a decimal mark (no quote, CR or
  // LF): it needs quotes only when the separator is one of those.
  if (!position_needs_check_ || !std::memchr(out, sep_[0], static_cast<size_t>(end - out))) return end;
  std::memmove(out + 1, out, static_cast<size_t>(end - out));
  *out = '"';
  end[1] = '"';
  return end + 2;
}

void CsvLine::push_position(int64_t sample) {
  if (!first_cell_) text_ += sep_;
  first_cell_ = false;
  char buf[kMaxPositionCell];
  text_.append(buf, write_position(sample, buf));
}

}  // namespace quarvel::csv_export
