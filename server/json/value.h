// A neutral tree of JSON values as the reader builds it: objects keep their
// members in text order (a repeated key stays as often as it occurs) and a
// number keeps its kind and the exact text it was written with.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quarvel::json {

enum class Kind : std::uint8_t {
  Null,
  Bool,
  UInt,    // an integer from 0 to 18446744073709551615
  NegInt,  // an integer from -9223372036854775808 to -1
  Float,   // a fraction or exponent, -0, or an integer beyond both ranges
  String,
  Array,
  Object,
};

struct Member;

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  // Defined after Member, which must be complete first.
  Value();  // null
  explicit Value(bool b);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();
  static Value uint(std::uint64_t u, std::string text = {});
  static Value neg_int(std::int64_t i, std::string text = {});
  static Value floating(double d, std::string text = {});
  static Value string(std::string s);
  static Value array(Array items);
  static Value object(Object members);

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number() const;

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<Number>(v_).u; }
  std::int64_t as_neg_int() const { return std::get<Number>(v_).i; }
  double as_float() const { return std::get<Number>(v_).d; }
  // Any number as the nearest double.
  double to_double() const;
  // The number exactly as the text wrote it (empty for built values).
  const std::string& number_text() const { return std::get<Number>(v_).text; }

  std::string& str() { return std::get<std::string>(v_); }
  const std::string& str() const { return std::get<std::string>(v_); }
  Array& items() { return std::get<Array>(v_); }
  const Array& items() const { return std::get<Array>(v_); }
  Object& members() { return std::get<Object>(v_); }
  const Object& members() const { return std::get<Object>(v_); }

 private:
  struct Number {
    Kind kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
    std::string text;
  };
  using Storage = std::variant<std::monostate, bool, Number, std::string, Array, Object>;
  explicit Value(Storage v);

  Storage v_;
};

struct Member {
  std::string key;
  Value value;
};

inline Value::Value() = default;
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(Storage v) : v_(std::move(v)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

}  // namespace quarvel::json
