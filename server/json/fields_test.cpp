/*
 * Runs JSON text through the document reader and then the generic record reader, and checks either
 * the exact error text or the values that land in the struct. A small record with each kind of
 * presence covers the object and array forms; separate tests cover rounding of floats and kinds
 * without fields.
 */
#include "json/fields.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace quarvel::json {
namespace {

// The initial values matter: a defaulted field that is absent keeps them.
struct Toy {
  std::uint32_t id = 0;
  std::optional<std::string> name;
  std::optional<std::int64_t> at;
  bool flag = false;
  std::vector<std::uint8_t> bytes;
};

// Built on the first call and shared by the tests after that. No array length is passed, so all
// five fields have a place in the array form and the texts say "5 elements".
const FieldTable<Toy>& toy_table() {
  static const FieldTable<Toy> t{"struct Toy",
                                 {
                                     field<Presence::required, &Toy::id>("id"),
                                     field<Presence::optional, &Toy::name>("name"),
                                     field<Presence::default_none, &Toy::at>("at"),
                                     field<Presence::defaulted, &Toy::flag>("flag"),
                                     field<Presence::defaulted, &Toy::bytes>("bytes"),
                                 }};
  return t;
}

struct Case {
  std::string text;
  std::string error;  // empty: read
};

// Some rows differ in one detail: "ID" does not match "id", the repeated "x" is ignored because it
// is no field, and -0 is read as a float and so refused for u32. [1,null] passes since the three
// fields after "name" may be left off, but [1] fails because "name" must hold a place.
TEST(JsonFields, GenericRecordRules) {
  const Case cases[] = {
      {R"({"id":1})", ""},
      {R"({"id":1,"name":null,"at":null})", ""},
      {R"({"ID":1})", "missing field `id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":1,"id":1})", "duplicate field `id`"},
      {R"({"x":1,"x":2,"id":3})", ""},
      {R"({"id":1,"flag":null})", "invalid type: null, expected a boolean"},
      {R"({"id":1,"flag":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"1"})", "invalid type: string \"1\", expected u32"},
      {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"id":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"id":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"id":1,"bytes":null})", "invalid type: null, expected a sequence"},
      {R"({"id":1,"bytes":[1,"a",-1]})", "invalid type: string \"a\", expected u8"},
      {R"({"id":1,"bytes":[256]})", "invalid value: integer `256`, expected u8"},
      // A failing value is reported before an absent required field.
      {R"({"flag":2})", "invalid type: integer `2`, expected a boolean"},
      {R"({"name":7,"id":1})", "invalid type: integer `7`, expected a string"},
      {R"([1,null])", ""},
      {R"([1,"n",5,true,[1,2]])", ""},
      {R"([])", "invalid length 0, expected struct Toy with 5 elements"},
      {R"([1])", "invalid length 1, expected struct Toy with 5 elements"},
      {R"([1,null,null,false,[],0])", "invalid length 6, expected 5 elements in sequence"},
      {R"([1,null,null,null])", "invalid type: null, expected a boolean"},
      {R"(5)", "invalid type: integer `5`, expected struct Toy"},
      {R"(null)", "invalid type: null, expected struct Toy"},
  };
  for (const auto& c : cases) {
    auto v = read_document(c.text);
    // Each text must be well-formed JSON, so that a failure below comes from the record rules and
    // not from the parser.
    ASSERT_TRUE(v.has_value()) << c.text;
    Toy toy;
    Error e;
    const bool ok = read_record(toy_table(), std::move(*v), toy, e);
    EXPECT_EQ(ok, c.error.empty()) << c.text;
    if (!ok) {
      EXPECT_EQ(e.display(), c.error) << c.text;
      // A Value tree carries no line or column, so errors found in it have none.
      EXPECT_FALSE(e.has_position());
    }
  }
}

// The array form fills the fields by place, with values that differ from the defaults, so a field
// left unread would show. The object form then shows that a null "name" and an absent "at" both
// end as none.
TEST(JsonFields, ValuesAndDefaultsLandInTheirMembers) {
  auto v = read_document(R"([7,"n",-5,true,[0,255]])");
  Toy toy;
  Error e;
  ASSERT_TRUE(read_record(toy_table(), std::move(*v), toy, e)) << e.display();
  EXPECT_EQ(toy.id, 7u);
  EXPECT_EQ(toy.name, "n");
  EXPECT_EQ(toy.at, -5);
  EXPECT_TRUE(toy.flag);
  EXPECT_EQ(toy.bytes, (std::vector<std::uint8_t>{0, 255}));

  auto w = read_document(R"({"id":9,"name":null})");
  Toy plain;
  ASSERT_TRUE(read_record(toy_table(), std::move(*w), plain, e));
  EXPECT_EQ(plain.id, 9u);
  EXPECT_FALSE(plain.name.has_value());
  EXPECT_FALSE(plain.at.has_value());
  EXPECT_FALSE(plain.flag);
  EXPECT_TRUE(plain.bytes.empty());
}

// 1e39 is beyond the largest float, about 3.4e38, and becomes infinity instead of an error.
// 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216.
TEST(JsonFields, FloatsRoundToTheirWidth) {
  struct F {
    float f = 0;
    double d = 0;
  };
  static const FieldTable<F> t{"struct F",
                               {field<Presence::required, &F::f>("f"), field<Presence::required, &F::d>("d")}};
  // Both fields are required, so each successful call overwrites both and x can be used again.
  auto read = [&](const char* text, F& out) {
    Error e;
    auto v = read_document(text);
    return read_record(t, std::move(*v), out, e);
  };
  F x;
  ASSERT_TRUE(read(R"([0.1, 3])", x));
  EXPECT_EQ(x.f, 0.1f);
  EXPECT_EQ(x.d, 3.0);
  ASSERT_TRUE(read(R"([1e39, -1])", x));
  EXPECT_TRUE(std::isinf(x.f) && x.f > 0);
  ASSERT_TRUE(read(R"([-1e39, 18446744073709551615])", x));
  EXPECT_TRUE(std::isinf(x.f) && x.f < 0);
  EXPECT_EQ(x.d, 18446744073709551615.0);
  ASSERT_TRUE(read(R"([16777217, 0])", x));
  EXPECT_EQ(x.f, 16777216.0f);
}

// An object passes even with a key given twice, because its members are not looked at, while one
// array element is already too many.
TEST(JsonFields, FieldlessKinds) {
  Error e;
  EXPECT_TRUE(read_no_fields(*read_document(R"({"a":[1,{}],"a":null})"), e));
  EXPECT_TRUE(read_no_fields(*read_document("[]"), e));
  EXPECT_FALSE(read_no_fields(*read_document("[1]"), e));
  EXPECT_EQ(e.display(), "invalid length 1, expected 0 elements in sequence");
}

}  // namespace
}  // namespace quarvel::json
