/*
 * Appends JSON tokens to the caller's string, leaving what is already there. Strings are copied in
 * runs that break only where a byte must be replaced or escaped. Floats are reduced to digits and
 * a decimal point position, from which one of four layouts is chosen; the exponent layout finishes
 * through the integer writer.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/utf8_lossy.h"

namespace quarvel::json {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// Lays out the shortest digits of a finite, non-negative value the way
// clients expect: plain decimals for moderate magnitudes (always with a
// point), the exponent form beyond them.
template <class F>
void write_float(std::string& out, F value, int max_point, int min_point) {
  if (!std::isfinite(value)) {
    write_null(out);
    return;
  }
  // The sign bit also catches -0.0, which a comparison with zero would miss; it comes out as
  // "-0.0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  char sci[64];
  // The overload for F gives the shortest digits for that width, so 0.1f yields 1e-01 and not the
  // digits of its widened double.
  auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view text(sci, res.ptr - sci);
  size_t e_at = text.find('e');
  char digits[32];
  int len = 0;
  for (char c : text.substr(0, e_at))
    if (c != '.') digits[len++] = c;
  int exp10 = 0;
  std::string_view exp_text = text.substr(e_at + 1);
  // from_chars accepts a minus sign but no plus sign.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  // For 123.456 the text is 1.23456e+02, so the digits are 123456 and point is 3.
  int point = exp10 + 1;  // digits[0..point) lie before the decimal point
  std::string_view d(digits, len);
  // 115200 has digits 1152 and point 6: two zeros are added, then ".0".
  if (point >= len && point <= max_point) {
    out.append(d);
    out.append(static_cast<size_t>(point - len), '0');
    out.append(".0");
  } else if (point > 0 && point <= max_point) {
    out.append(d.substr(0, point));
    out.push_back('.');
    out.append(d.substr(point));
  } else if (point > min_point && point <= 0) {
    // 0.0001 has point -3, so three zeros go between "0." and the digit.
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(d);
  } else {
    out.push_back(d[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('e');
    write_i64(out, point - 1);
  }
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t run = 0, i = 0;
  // Copies the pending bytes from run up to i; run must be moved past whatever is written in their
  // place.
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // On a zero length, bad must be at least 1, or the loop would not advance.
      size_t bad = 0, len = utf8_sequence(s, i, bad);
      if (len != 0) {
        i += len;
        continue;
      }
      flush();
      out.append(kReplacementCharacter);
      i += bad;
      run = i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        char u[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
        out.append(u, sizeof u);
      }
    }
    run = ++i;
  }
  flush();
  out.push_back('"');
}

void write_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void write_null(std::string& out) { out.append("null"); }

void write_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void write_i64(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// 1e15 has point 16 and stays plain, 1e16 takes the exponent; 1e-5 has point -4 and stays plain,
// 1e-6 does not.
void write_f64(std::string& out, double value) { write_float(out, value, 16, -5); }

void write_f32(std::string& out, float value) { write_float(out, value, 13, -6); }

}  // namespace quarvel::json
