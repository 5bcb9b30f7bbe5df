// The per-user connection secret. Whoever can reach the server's port could
// otherwise read and write the user's files and run scripts as the user: a
// connection is served only when it presents the secret that the server
// keeps in its data folder, in a file only the user can read. The desktop
// program reads it from there and hands it to its page; tests and other
// local clients read it the same way.
//
// A client presents it in the address it opens: `ws://host:port/?secret=<hex>`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quarvel::app {

// The file in the data folder.
inline constexpr std::string_view kSecretFileName = "connection-secret";
// The key of the address's query that carries it.
inline constexpr std::string_view kSecretQueryKey = "secret";
// 32 random bytes, as lower-case hex.
inline constexpr size_t kSecretChars = 64;
// The reason of the close that refuses a connection without it.
inline constexpr std::string_view kSecretRefusedReason =
    "refused: this connection did not present the server's connection secret";

// The secret of `data_dir`: the one in its file when that file is the
// user's own, a regular file, readable by nobody else and well formed;
// otherwise a new one, written there first (readable by the user only).
Result<std::string, std::string> ensure_connection_secret(const std::filesystem::path& data_dir);

// The secret in `data_dir`'s file when it is there and sound; never writes.
std::optional<std::string> read_connection_secret(const std::filesystem::path& data_dir);

// Whether a request target ("/?secret=...") carries `secret`, compared in
// time that does not depend on where they differ.
bool target_presents_secret(std::string_view target, std::string_view secret);

}  // namespace quarvel::app
