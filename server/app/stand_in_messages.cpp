/*
 * Builds JSON messages by hand: fixed keys are appended as literal text, and string values go
 * through `append_json_string`, which adds the quotes and escapes. Numbers are written directly,
 * since they need no escaping.
 */
#include "app/stand_in_messages.h"

#include <fmt/format.h>

#include "app/build_identity.h"

namespace quarvel::app {

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  // Start of the stretch not yet copied; plain characters are appended in one piece when an escape
  // or the end is reached.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default: break;
    }
    if (!esc && c >= 0x20) continue;
    out.append(s.substr(run, i - run));
    if (esc) {
      out += esc;
    } else {
      out += fmt::format("\\u{:04x}", c);
    }
    run = i + 1;
  }
  out.append(s.substr(run));
  out += '"';
}

std::string server_info_text() {
  std::string out = fmt::format(R"({{"type":"server_info","protocol":{},"version":)", kProtocolVersion);
  append_json_string(out, kServerVersion);
  out += ",\"commit\":";
  append_json_string(out, kBuildCommit);
  out += ",\"date\":";
  append_json_string(out, kBuildDate);
  out += fmt::format(",\"script_api\":{},\"sdk\":", kScriptApiVersion);
  append_json_string(out, kSdkVersion);
  out += '}';
  return out;
}

std::string error_text(std::optional<uint32_t> id, std::string_view code, std::string_view message) {
  std::string out = R"({"type":"error","id":)";
  // An error that belongs to no request carries a bare null, not a quoted one.
  out += id ? std::to_string(*id) : "null";
  out += ",\"code\":";
  append_json_string(out, code);
  out += ",\"message\":";
  append_json_string(out, message);
  out += '}';
  return out;
}

std::string script_file_access_request_text(std::string_view file_name, std::string_view path) {
  std::string out = R"({"type":"script_file_access_request","file_name":)";
  append_json_string(out, file_name);
  out += ",\"path\":";
  append_json_string(out, path);
  out += '}';
  return out;
}

}  // namespace quarvel::app
