// The connection secret the local server keeps in its data folder: every
// connection to the server presents it (the supervisor's probe, the page).
// The server writes it; the desktop program only reads it, with the
// server's own rules: a regular file of the user's, readable by nobody else,
// holding 64 lower-case hex digits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel::desktop {

inline constexpr std::string_view kSecretFileName = "connection-secret";

// The secret, or empty when the file is missing or not sound.
std::string read_connection_secret(const std::filesystem::path& data_dir);

// The request target that presents `secret` ("/" without one).
std::string secret_target(std::string_view secret);

}  // namespace quarvel::desktop
