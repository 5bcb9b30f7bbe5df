/*
 * Checks the JSON reader from outside: a text goes in, and the tests compare the built value or
 * the full display text of the error. Plain documents go through read_document; read_shaped drives
 * a Reader directly, so that a shape and a budget can be set before the read. One table of faulty
 * texts serves two tests, once for the exact error and once to compare the building path with the
 * skipping path. Expected columns are byte counts, so changing a text usually means recounting its
 * error.
 */
#include "json/reader.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel::json {
namespace {

struct SyntaxCase {
  std::string text;
  std::string error;  // display text
};

// Each text here must fail both alone and as the value of a key, since
// SkippedValuesFailAsBuiltOnesDo wraps it in an object. A row such as 1,"y":2 would not do: alone
// it has trailing characters, but wrapped it becomes two valid members.
const std::vector<SyntaxCase>& syntax_cases() {
  // Columns tell a refused byte from a finished token. In [1 2] the 2 is looked at but not taken,
  // giving column 4; in [1e400] the number is complete before it is found too large, giving column
  // 6, its last digit. The backslashes are doubled for C++, so count the bytes of the resulting
  // string and not of the literal.
  static const std::vector<SyntaxCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"@", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"-1.5e99999999999999999999", "number out of range at line 1 column 25"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // A line feed at fault is the last byte of its line, not the start of the next.
      {"{\"type\":\"shutdown\",\"x\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
      {"[nul\n]", "expected ident at line 1 column 5"},
      {"[1.\n]", "invalid number at line 1 column 4"},
      {"[\"\\\n\"]", "invalid escape at line 1 column 4"},
      {"[\"\\u1\n\"]", "invalid escape at line 1 column 6"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1]\n x", "trailing characters at line 2 column 2"},
      {"\n\n  @", "expected value at line 3 column 3"},
      // Columns count bytes: the two-byte letter moves the error by two.
      {"\"\xc3\xa9\" x", "trailing characters at line 1 column 6"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  return cases;
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
  for (const auto& c : syntax_cases()) {
    auto r = read_document(c.text);
    // Stops the test if a text is accepted, because the next line needs a result that holds an
    // error.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().display(), c.error) << c.text;
  }
}

TEST(JsonReader, NestingIsLimitedTo127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_document(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = read_document(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "recursion limit exceeded at line 1 column 128");
  // Objects and arrays share one limit: 126 arrays and the object make 127 levels, so the inner
  // bracket is the 128th. It stands at byte 126 + 5 + 1 = 132, after the object's opening {"a": of
  // five bytes.
  const std::string mixed = std::string(126, '[') + "{\"a\":[1]}" + std::string(126, ']');
  EXPECT_EQ(read_document(mixed).error().display(), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonReader, NumbersKeepTheirKindAndText) {
  struct NumberCase {
    std::string text;
    Kind kind;
  };
  // The integer kinds end where 64 bits do: 2^64 - 1 is still UInt and -2^63 still NegInt, while
  // one step beyond either becomes Float instead of an error. A fraction or exponent makes a Float
  // even when the value is whole, as in 1.0 and 1E2. So does -0, since an integer would lose its
  // sign.
  const NumberCase cases[] = {
      {"0", Kind::UInt},
      {"18446744073709551615", Kind::UInt},
      {"18446744073709551616", Kind::Float},
      {"-1", Kind::NegInt},
      {"-9223372036854775808", Kind::NegInt},
      {"-9223372036854775809", Kind::Float},
      {"-0", Kind::Float},
      {"1.0", Kind::Float},
      {"1E2", Kind::Float},
      {"2.5e-3", Kind::Float},
  };
  for (const auto& c : cases) {
    auto r = read_document(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->kind(), c.kind) << c.text;
    EXPECT_EQ(r->number_text(), c.text);
  }
  EXPECT_EQ(read_document("18446744073709551615")->as_uint(), 18446744073709551615u);
  EXPECT_EQ(read_document("-9223372036854775808")->as_neg_int(), INT64_MIN);
  EXPECT_TRUE(std::signbit(read_document("-0")->as_float()));
  EXPECT_EQ(read_document("18446744073709551616")->as_float(), 18446744073709551616.0);
  EXPECT_EQ(read_document("0.1")->as_float(), 0.1);
  // Too small is not an error as too large is: 1e-400 rounds to zero, whereas the syntax table
  // expects 1e400 to be refused.
  EXPECT_EQ(read_document("1e-400")->as_float(), 0.0);
  EXPECT_EQ(read_document("1.7976931348623157e308")->as_float(), 1.7976931348623157e308);
}

TEST(JsonReader, StringsResolveEscapes) {
  // The surrogate pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four
  // bytes in UTF-8.
  auto r = read_document("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\\u0000z\"");
  ASSERT_TRUE(r.has_value());
  // The 15 counts nine single bytes, two for the accented letter and four for the joined pair. The
  // zero byte is appended separately, and the comparison goes past it to the z.
  EXPECT_EQ(r->str(), std::string("a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80", 15) + std::string(1, '\0') + "z");
}

TEST(JsonReader, ObjectsKeepMembersInTextOrderWithRepeats) {
  auto r = read_document(" {\"b\": 1, \"a\": [true, false, null], \"b\": {}} \r\n\t");
  ASSERT_TRUE(r.has_value());
  const auto& m = r->members();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "b");
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[2].key, "b");
  ASSERT_EQ(m[1].value.items().size(), 3u);
  EXPECT_TRUE(m[1].value.items()[0].as_bool());
  EXPECT_TRUE(m[1].value.items()[2].is_null());
  EXPECT_TRUE(m[2].value.is_object());
}

// A record shape that reads `a` (an object with a list `b` of at most two
// elements) and nothing else.
ShapeRef test_shape() {
  // Built from the inside out, as each level is placed in the fields of the next. Tests pass on
  // only the raw pointer, so the returned ShapeRef has to outlive the read.
  auto list = std::make_shared<Shape>();
  list->kind = Shape::Kind::list;
  list->max_items = 2;
  auto inner = std::make_shared<Shape>();
  inner->fields = {{"b", list}};
  auto outer = std::make_shared<Shape>();
  outer->fields = {{"a", inner}};
  return outer;
}

// Reads a whole document under a shape and a budget; a null shape builds everything, and the
// default budget is the one a Reader starts with.
Result<Value, Error> read_shaped(std::string_view text, const Shape* shape, size_t budget = SIZE_MAX) {
  Reader r(text);
  r.set_budget(budget);
  Value v;
  // The short circuit matters: after a failed read_value the reader must not be used again, so
  // finish() is not called and the first error is the one returned.
  if (!r.read_value(v, shape) || !r.finish()) return err(r.take_error());
  return v;
}

// A skipped value is checked as strictly as a built one: every syntax error
// is the same, at the same place.
TEST(JsonReader, SkippedValuesFailAsBuiltOnesDo) {
  const ShapeRef shape = test_shape();
  for (const auto& c : syntax_cases()) {
    // The shape has no x, so the value is skipped. Wrapping changes some errors: an unfinished [1
    // now meets the closing brace instead of the end of the text. That is why the expected text
    // comes from read_document and not from the table.
    const std::string text = "{\"x\":\n" + c.text + "\n}";
    auto built = read_document(text);
    auto skipped = read_shaped(text, shape.get());
    ASSERT_FALSE(built.has_value()) << c.text;
    ASSERT_FALSE(skipped.has_value()) << c.text;
    EXPECT_EQ(skipped.error().display(), built.error().display()) << c.text;
  }
  // The object is level 1, so the 127 arrays reach level 128: skipping has to count nesting too.
  const std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(read_shaped(deep, shape.get()).error().display(), read_document(deep).error().display());
}

TEST(JsonReader, AShapeKeepsOnlyWhatTheRecordReads) {
  const ShapeRef shape = test_shape();
  // Both z and the inner c are unknown to the shape and leave no member, while the repeated a and
  // b each stay. The second a is written as an array, so its first element stands for b.
  auto r = read_shaped(R"({"z":[1,{"q":"\u00e9"}],"a":{"c":[[[]]],"b":[1,{"d":2}],"b":[]},"a":[[3]]})",
                       shape.get());
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const auto& m = r->members();
  ASSERT_EQ(m.size(), 2u);  // repeated keys stay, for the record reader to refuse
  EXPECT_EQ(m[0].key, "a");
  ASSERT_EQ(m[0].value.members().size(), 2u);
  EXPECT_EQ(m[0].value.members()[0].key, "b");
  // A list's elements without a shape of their own are built whole.
  EXPECT_EQ(m[0].value.members()[0].value.items()[1].members()[0].key, "d");
  // The array form of a record: its elements in the order of its keys.
  EXPECT_EQ(m[1].value.items()[0].items()[0].as_uint(), 3u);
  // An object where a list is expected keeps no member: its reader refuses any map.
  auto map = read_shaped(R"({"a":{"b":{"x":[1,2,3]}}})", shape.get());
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->members()[0].value.members()[0].value.members().empty());
}

TEST(JsonReader, AListLongerThanItsShapeAllowsIsRefusedAtTheFirstElementTooMany) {
  const ShapeRef shape = test_shape();
  EXPECT_TRUE(read_shaped(R"({"a":{"b":[1,2]}})", shape.get()).has_value());
  auto r = read_shaped("{\"a\":{\"b\":[1,2,\n3,4,5]}}", shape.get());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "invalid length 3, expected at most 2 elements at line 2 column 0");
}

TEST(JsonReader, TheBudgetIsChargedAsValuesAreBuilt) {
  // Makes 1001 zeros in 2003 bytes. The test counts two Value sizes per element, so a budget for
  // 1000 runs out at the last zero, byte 2002.
  std::string list = "[0";
  for (int i = 0; i < 1000; ++i) list += ",0";
  list += "]";
  EXPECT_TRUE(read_shaped(list, nullptr, 1001 * 2 * sizeof(Value)).has_value());
  auto r = read_shaped(list, nullptr, 1000 * 2 * sizeof(Value));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "memory limit exceeded at line 1 column 2002");
  // Strings count their bytes; skipped values count nothing.
  const std::string text = "{\"x\":\"" + std::string(1000, 'x') + "\",\"a\":{}}";
  EXPECT_FALSE(read_shaped(text, nullptr, 1000).has_value());
  // Enough for the member a and its one-byte key, but not for the 1000 skipped bytes had they been
  // charged.
  EXPECT_TRUE(read_shaped(text, test_shape().get(), 2 * sizeof(Member) + 1).has_value());
}

}  // namespace
}  // namespace quarvel::json
