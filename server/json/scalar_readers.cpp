/*
 * Turns a parsed Value into a C++ scalar, or explains why it does not fit. The value's kind is
 * checked before its content is read, and nothing is converted from strings. On failure the error
 * goes into e, the output stays untouched and the result is false. For integers, a wrong kind is
 * an invalid type, while an integer out of range is an invalid value.
 */
#include <cfloat>
#include <cmath>

#include "json/fields.h"

namespace quarvel::json {

bool read_bool(const Value& v, bool& out, Error& e) {
  if (v.kind() != Kind::Bool) {
    e = invalid_type(describe(v), "a boolean");
    return false;
  }
  out = v.as_bool();
  return true;
}

bool read_string(Value&& v, std::string& out, Error& e) {
  if (v.kind() != Kind::String) {
    e = invalid_type(describe(v), "a string");
    return false;
  }
  out = std::move(v.str());
  return true;
}

bool read_f64(const Value& v, double& out, Error& e) {
  if (!v.is_number()) {
    e = invalid_type(describe(v), "f64");
    return false;
  }
  out = v.to_double();
  return true;
}

bool read_f32(const Value& v, float& out, Error& e) {
  if (!v.is_number()) {
    e = invalid_type(describe(v), "f32");
    return false;
  }
  // Integers round straight to the nearest float (no detour via double).
  if (v.kind() == Kind::UInt) {
    // Through double, 2^60 + 2^36 + 1 would first lose its 1, then round as a tie down to 2^60;
    // directly it rounds up to 2^60 + 2^37.
    out = static_cast<float>(v.as_uint());
    return true;
  }
  if (v.kind() == Kind::NegInt) {
    out = static_cast<float>(v.as_neg_int());
    return true;
  }
  const double d = v.as_float();
  // Round to nearest; half a step or more beyond the largest float gives an
  // infinity of the value's sign.
  constexpr double kInfinityFrom = 0x1.ffffffp127;
  // The limit is 2^128 - 2^103, halfway between FLT_MAX and 2^128. So 1e39 reads as infinity,
  // without an error, and 3.4028235e38 as FLT_MAX; the plain cast sees only magnitudes within
  // float's range.
  if (std::fabs(d) >= kInfinityFrom) out = d > 0 ? INFINITY : -INFINITY;
  else if (std::fabs(d) > FLT_MAX) out = d > 0 ? FLT_MAX : -FLT_MAX;
  else out = static_cast<float>(d);
  return true;
}

bool read_unsigned(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out, Error& e) {
  switch (v.kind()) {
    case Kind::UInt:
      if (v.as_uint() <= max) {
        out = v.as_uint();
        return true;
      }
      // With max 255, 256 gets the same invalid-value error as -1, but 1.0 is a Float and so an
      // invalid type.
      [[fallthrough]];
    case Kind::NegInt: e = invalid_value(describe(v), name); return false;
    default: e = invalid_type(describe(v), name); return false;
  }
}

bool read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out,
                 Error& e) {
  switch (v.kind()) {
    case Kind::UInt:
      // Needs max to be zero or more: a negative one would turn into a huge unsigned bound.
      if (v.as_uint() <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(v.as_uint());
        return true;
      }
      break;
    case Kind::NegInt:
      if (v.as_neg_int() >= min) {
        out = v.as_neg_int();
        return true;
      }
      break;
    default: e = invalid_type(describe(v), name); return false;
  }
  e = invalid_value(describe(v), name);
  return false;
}

// Only a non-empty array is refused; an empty one, or a value of any other kind, passes.
bool read_no_fields(const Value& held, Error& e) {
  if (held.is_array() && !held.items().empty()) {
    e = invalid_length(held.items().size(), elements_in_sequence(0));
    return false;
  }
  return true;
}

}  // namespace quarvel::json
