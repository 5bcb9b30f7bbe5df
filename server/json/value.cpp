/*
 * Wraps each payload in the variant alternative that fits it and reads the kind back from the
 * variant's index. The three integer and float kinds share one alternative, so that one stores its
 * own kind beside the value.
 */
#include "json/value.h"

namespace quarvel::json {

Value Value::uint(std::uint64_t u, std::string text) {
  return Value(Storage(Number{Kind::UInt, u, 0, 0, std::move(text)}));
}

Value Value::neg_int(std::int64_t i, std::string text) {
  return Value(Storage(Number{Kind::NegInt, 0, i, 0, std::move(text)}));
}

Value Value::floating(double d, std::string text) {
  return Value(Storage(Number{Kind::Float, 0, 0, d, std::move(text)}));
}

Value Value::string(std::string s) { return Value(Storage(std::move(s))); }
Value Value::array(Array items) { return Value(Storage(std::move(items))); }
Value Value::object(Object members) { return Value(Storage(std::move(members))); }

// The case numbers follow the order of alternatives in Storage; reordering that list without these
// cases would misreport kinds.
Kind Value::kind() const {
  switch (v_.index()) {
    case 0: return Kind::Null;
    case 1: return Kind::Bool;
    case 2: return std::get<Number>(v_).kind;
    case 3: return Kind::String;
    case 4: return Kind::Array;
    default: return Kind::Object;
  }
}

bool Value::is_number() const { return v_.index() == 2; }

// Throws std::bad_variant_access unless the value is a number.
double Value::to_double() const {
  const auto& n = std::get<Number>(v_);
  switch (n.kind) {
    case Kind::UInt: return static_cast<double>(n.u);
    case Kind::NegInt: return static_cast<double>(n.i);
    default: return n.d;
  }
}

}  // namespace quarvel::json
