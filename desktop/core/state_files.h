// Small state files in the data folder: whole-file UTF-8 texts without a line
// end, replaced on write, read trimmed. Failures are never reported.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::desktop {

inline constexpr uint16_t kDefaultServerPort = 4911;

// Falls back to the older "daemon-" name when the file cannot be read.
std::string read_state_file(const std::filesystem::path& dir, std::string_view name);
void write_state_file(const std::filesystem::path& dir, std::string_view name, std::string_view text);

// Digits only with one optional leading '+'; 0, empty or out of range give none.
std::optional<uint16_t> parse_port(std::string_view text);
uint16_t read_server_port(const std::filesystem::path& dir);

// Writes "<ms since 1970>.crashraw" into the logs folder; failures are ignored.
void write_crash_record(const std::filesystem::path& data_dir, std::string_view text, int64_t unix_ms);

}  // namespace quarvel::desktop
