// Where the server listens: the "--listen" option, else QUARVEL_LISTEN, else
// 127.0.0.1:4911, with the short forms a user types completed to
// "host:port". The result is not yet checked to be a socket address.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarvel::app {

inline constexpr std::string_view kDefaultListenAddress = "127.0.0.1:4911";

// The rule itself. `args` are the arguments after the program name; `env` is
// QUARVEL_LISTEN's value, or none when unset or not valid UTF-8.
std::string listen_address(std::span<const std::string> args, const std::optional<std::string>& env);

// Reads the process's own arguments and environment.
std::string listen_address(int argc, char** argv);

// Trims the Unicode White_Space characters from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace quarvel::app
