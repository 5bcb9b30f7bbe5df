// Crash records: small text files in the logs folder, one per crash the
// server knows of (its own failures and the desktop program's raw records),
// pending until acknowledged, never deleted by the server.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/server_records.h"
#include "core/io_error.h"
#include "core/result.h"

namespace quarvel::app {

// Writes one record holding exactly `text`. Never replaces an existing
// record: a name taken in the same millisecond gets a suffix that still
// sorts after it and still ends with ".crash".
Result<std::filesystem::path, IoError> record_crash(const std::filesystem::path& folder, std::string_view text);

// Whether the file name is UTF-8 and ends with "." + extension.
bool has_record_extension(std::string_view extension, const std::filesystem::path& path);

// Pending (".crash") or acknowledged (".crash.seen") records, by name.
std::vector<std::filesystem::path> list_crash_records(const std::filesystem::path& folder, bool pending);

std::optional<CrashEntry> read_crash_summary(const std::filesystem::path& path);
std::vector<CrashEntry> pending_crash_records(const std::filesystem::path& folder);

// Every pending record becomes acknowledged; a failed rename stays pending.
void acknowledge_crashes(const std::filesystem::path& folder);

// Turns the desktop program's ".crashraw" files into records, deleting each
// raw file once its record is written.
void import_raw_records(const std::filesystem::path& folder);

// The text of a record made from a raw file's text and its modification time
// (empty when unknown).
std::string imported_record_text(std::string_view raw_text, std::string_view when);

// The text of a record for a failure on `thread` (empty: "unnamed") at
// `location` ("file:line:column"; empty: "unknown:0:0").
std::string failure_record_text(std::string_view identity, std::string_view when, std::string_view thread,
                                std::string_view message, std::string_view trace, std::string_view location = {});

// Local time texts used in records.
std::string record_file_stamp(std::chrono::system_clock::time_point t);  // %Y%m%d-%H%M%S.mmm
std::string record_when_text(std::chrono::system_clock::time_point t);   // %Y-%m-%d %H:%M:%S

// The "when: " line's rest (300 characters at most) of a record's text.
std::string record_when(std::string_view text);

// Cuts to the first `n` characters (not bytes).
std::string cut_chars(std::string_view s, size_t n);

}  // namespace quarvel::app
