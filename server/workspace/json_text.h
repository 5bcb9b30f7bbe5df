// A minimal JSON object builder for the workspace's own messages. It writes
// keys in the order given; texts are escaped, numbers written exactly.
// SEAM: the workspace's messages are built only through ws_messages.h, and
// those builders are to be filled by the server-message writer of
// protocol/ once it exists; this builder then goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::ws_json {

void append_string(std::string& out, std::string_view text);
void append_float(std::string& out, float v);    // shortest form that reads back as the same f32
void append_double(std::string& out, double v);  // shortest form that reads back as the same f64

class Object {
 public:
  explicit Object(std::string_view type);  // starts with "type"
  Object() {
    out_.reserve(128);
    out_.push_back('{');
  }

  Object& str(std::string_view key, std::string_view v);
  Object& opt_str(std::string_view key, const std::optional<std::string>& v);  // null when absent
  Object& i64(std::string_view key, int64_t v);
  Object& u64(std::string_view key, uint64_t v);
  Object& boolean(std::string_view key, bool v);
  Object& null(std::string_view key);
  Object& raw(std::string_view key, std::string_view json);  // an already written value
  std::string done();  // closes the object and hands the text over

 private:
  void key(std::string_view k);
  std::string out_;
  bool first_ = true;
};

// A JSON array of already written values.
std::string array(const std::vector<std::string>& values);
std::string string_array(const std::vector<std::string>& values);

}  // namespace quarvel::ws_json
