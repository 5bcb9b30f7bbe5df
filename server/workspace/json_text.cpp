/*
 * Builds JSON text by appending to one string, with no tree in between. Each Object method writes
 * a key and then its value, and done adds the closing brace. Nesting works by passing finished
 * text to raw or array, which insert it unchecked.
 */
#include "workspace/json_text.h"

#include <charconv>
#include <cmath>

namespace quarvel::ws_json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters
  // below.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          // Bytes of multi-byte characters pass through unchanged, so the text must already be
          // UTF-8.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

namespace {
template <class F>
void append_real(std::string& out, F v) {
  // JSON has no notation for NaN or the infinities.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // The overload follows F, so a float 0.1 is written as 0.1 and not with the extra digits it
  // would show as a double.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  out += s;
  // Keeps whole numbers recognisable as reals: 3 becomes 3.0, while 1e+30 already has an exponent
  // and stays as it is.
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}
}  // namespace

void append_float(std::string& out, float v) { append_real(out, v); }
void append_double(std::string& out, double v) { append_real(out, v); }

Object::Object(std::string_view type) {
  out_.reserve(128);
  out_.push_back('{');
  str("type", type);
}

void Object::key(std::string_view k) {
  if (!first_) out_ += ',';
  first_ = false;
  append_string(out_, k);
  out_ += ':';
}

Object& Object::str(std::string_view k, std::string_view v) {
  key(k);
  append_string(out_, v);
  return *this;
}
Object& Object::opt_str(std::string_view k, const std::optional<std::string>& v) {
  if (v) return str(k, *v);
  return null(k);
}
Object& Object::i64(std::string_view k, int64_t v) {
  key(k);
  out_ += std::to_string(v);
  return *this;
}
Object& Object::u64(std::string_view k, uint64_t v) {
  key(k);
  out_ += std::to_string(v);
  return *this;
}
Object& Object::boolean(std::string_view k, bool v) {
  key(k);
  out_ += v ? "true" : "false";
  return *this;
}
Object& Object::null(std::string_view k) {
  key(k);
  out_ += "null";
  return *this;
}
Object& Object::raw(std::string_view k, std::string_view json) {
  key(k);
  out_ += json;
  return *this;
}
std::string Object::done() {
  out_ += '}';
  // Moves the buffer out, so the builder is spent after this call.
  return std::move(out_);
}

std::string array(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += values[i];
  }
  out += ']';
  return out;
}

std::string string_array(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    append_string(out, values[i]);
  }
  out += ']';
  return out;
}

}  // namespace quarvel::ws_json
