/*
 * Checks the writer's exact output bytes and that floats survive a round trip. A table pairs each
 * writer call, wrapped in a common function type, with the text it must append, and one loop runs
 * them all. A second test parses written floats back and compares values, so it holds whichever
 * layout was chosen.
 */
#include "json/writer.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvel::json {
namespace {

// The expected text is only a view, so it must outlive the case; the string literals used here do.
struct WriteCase {
  const char* what;
  std::function<void(std::string&)> write;
  std::string_view expected;
};

// Binds a writer and a copy of its argument, giving writers of different parameter types one
// signature. A literal arrives as a const char pointer and ends at its first NUL when converted,
// so text containing \x00 has to be passed as a string_view with its length.
template <class F, class V>
WriteCase c(const char* what, F f, V v, std::string_view expected) {
  return {what, [f, v](std::string& out) { f(out, v); }, expected};
}

// Negative infinity must give plain "null": the finite check comes before the sign is written.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr float INF32 = std::numeric_limits<float>::infinity();

// One table for every number form and escaping rule of the wire.
TEST(JsonWriter, ValueForms) {
  // Some literals are split, as in "\xe2\x82" "A", because a hex escape takes in every hex digit
  // that follows it and would swallow the A. The float rows sit on both sides of the layout
  // limits, such as 1e15 against 1e16.
  const WriteCase cases[] = {
      // Texts: the narrow escaping set.
      c("empty text", write_string, "", R"("")"),
      c("specials", write_string, "a\"b\\c\nd\te\x1f", R"("a\"b\\c\nd\te\u001f")"),
      c("short escapes", write_string, "\b\f\r", R"("\b\f\r")"),
      c("other controls", write_string, std::string_view("\x00\x01\x0b\x1e", 4), R"("\u0000\u0001\u000b\u001e")"),
      c("solidus and DEL stay", write_string, "a/b\x7f", "\"a/b\x7f\""),
      c("non-ASCII stays", write_string, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""),
      c("lone continuation byte", write_string, "a\x80z", "\"a\xef\xbf\xbdz\""),
      c("overlong form", write_string, "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""),
      c("surrogate", write_string, "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""),
      c("truncated at end", write_string, "ok\xf0\x9f\x98", "\"ok\xef\xbf\xbd\""),
      c("past U+10FFFF", write_string, "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""),
      c("cut sequence then ASCII", write_string, "\xe2\x82" "A", "\"\xef\xbf\xbd" "A\""),
      // Booleans and integers.
      c("true", write_bool, true, "true"),
      c("false", write_bool, false, "false"),
      c("u64 zero", write_u64, std::uint64_t{0}, "0"),
      c("u64 max", write_u64, std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"),
      c("i64 min", write_i64, std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"),
      c("i64 max", write_i64, std::numeric_limits<std::int64_t>::max(), "9223372036854775807"),
      c("i64 negative", write_i64, std::int64_t{-42}, "-42"),
      // 64-bit floats.
      c("f64 one keeps a point", write_f64, 1.0, "1.0"),
      c("f64 zero", write_f64, 0.0, "0.0"),
      c("f64 negative zero", write_f64, -0.0, "-0.0"),
      c("f64 tenth", write_f64, 0.1, "0.1"),
      c("f64 fraction", write_f64, -123.456, "-123.456"),
      c("f64 baud rate", write_f64, 115200.0, "115200.0"),
      c("f64 large integral", write_f64, 1e15, "1000000000000000.0"),
      c("f64 exponent from 17 digits", write_f64, 1e16, "1e16"),
      c("f64 exponent form", write_f64, 1e21, "1e21"),
      c("f64 exponent with digits", write_f64, 1.5e300, "1.5e300"),
      c("f64 small", write_f64, 0.0001, "0.0001"),
      c("f64 small exponent", write_f64, 2.5e-7, "2.5e-7"),
      c("f64 max", write_f64, std::numeric_limits<double>::max(), "1.7976931348623157e308"),
      c("f64 least subnormal", write_f64, 5e-324, "5e-324"),
      c("f64 shortest digits", write_f64, 0.1 + 0.2, "0.30000000000000004"),
      c("f64 NaN", write_f64, std::nan(""), "null"),
      c("f64 +inf", write_f64, INF, "null"),
      c("f64 -inf", write_f64, -INF, "null"),
      // 32-bit floats: shortest for the 32-bit value, not its widened one.
      c("f32 tenth", write_f32, 0.1f, "0.1"),
      c("f32 logic level", write_f32, 3.3f, "3.3"),
      c("f32 integral", write_f32, 5.0f, "5.0"),
      c("f32 2^24", write_f32, 16777216.0f, "16777216.0"),
      c("f32 max", write_f32, std::numeric_limits<float>::max(), "3.4028235e38"),
      c("f32 least subnormal", write_f32, std::numeric_limits<float>::denorm_min(), "1e-45"),
      c("f32 negative", write_f32, -0.25f, "-0.25"),
      c("f32 NaN", write_f32, std::nanf(""), "null"),
      c("f32 -inf", write_f32, -INF32, "null"),
  };
  for (const auto& k : cases) {
    // Starting with a bracket proves that the writer appends; one that cleared or overwrote the
    // buffer would fail every case.
    std::string out = "[";
    k.write(out);
    EXPECT_EQ(out, fmt::format("[{}", k.expected)) << k.what;
  }
}

// Every finite value read back from its text is the value written.
TEST(JsonWriter, FloatsReadBackExactly) {
  // The values reach different layouts: 4.35 is plain, 1e-7 and 123456789012345678.0 take the
  // exponent, and the last is a negative subnormal.
  const double f64s[] = {0.1, 1.0 / 3, 6.02214076e23, 1e-7, 123456789012345678.0, 4.35, -9.999999e-310};
  for (double v : f64s) {
    std::string out;
    write_f64(out, v);
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
  }
  const float f32s[] = {0.1f, 1.0f / 3, 3.3f, 1.8f, 1e-7f, 123456.79f, 2.5e10f};
  for (float v : f32s) {
    std::string out;
    write_f32(out, v);
    // Has to parse with strtof: strtod would read "0.1" as the double 0.1, which differs from 0.1f
    // widened.
    EXPECT_EQ(std::strtof(out.c_str(), nullptr), v) << out;
  }
}

}  // namespace
}  // namespace quarvel::json
