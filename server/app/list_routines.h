// Small list builders used by the server-level operations. Each walks its
// input once, in order; none keeps state, locks or logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/server_records.h"

namespace quarvel::app {

// Entries of `folder` whose UTF-8 file name ends with "." and `extension`
// (byte for byte), in listing order. Unreadable entries and names that are
// not UTF-8 are skipped; a missing folder gives an empty list.
std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& folder,
                                                        std::string_view extension);

// 255 (no probe) becomes the em dash; any other code its decimal text.
std::vector<std::string> probe_code_texts(const std::vector<uint8_t>& codes);

// The catalogue entry for each requested URL (first match wins), else a
// minimal entry named after the URL's last path segment.
std::vector<OnlineScript> online_entry_for_url(const std::vector<std::string>& urls,
                                               const std::vector<OnlineScript>& cache);

std::vector<std::string> autosave_paths(const std::vector<RecoverableAutosave>& autosaves);

// Each (script, reason) pair as "script: reason".
std::vector<std::string> describe_install_failures(const std::vector<std::pair<std::string, std::string>>& failures);

}  // namespace quarvel::app
