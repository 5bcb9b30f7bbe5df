// The few server messages start-up and the stand-in connection send, as JSON
// text in the wire form of every server message ("type" first, no blanks).
//
// Stand-in: replaced by `write_server_msg` of server/protocol/ once the
// message writer is merged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::app {

// Appends `s` as a JSON string in the narrowest escaping.
void append_json_string(std::string& out, std::string_view s);

std::string server_info_text();
std::string error_text(std::optional<uint32_t> id, std::string_view code, std::string_view message);
std::string script_file_access_request_text(std::string_view file_name, std::string_view path);

}  // namespace quarvel::app
