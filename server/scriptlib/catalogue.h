// The catalogue of the library folder: every .js file with what its header
// says, its origin and its grant, sorted by file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scriptlib/script_header.h"

namespace quarvel::scriptlib {

struct ScanCacheEntry {
  std::uint64_t last_write = 0;
  std::uint64_t size = 0;
  ScriptInfo info;
};

// Owned by the catalogue watcher, so a rescan reads only changed files.
struct ScanCache {
  std::map<std::string, ScanCacheEntry> entries;
  std::uint64_t files_read = 0;  // how many script files scans have read
};

namespace library {

std::vector<ScriptInfo> scan(const std::filesystem::path& dir, ScanCache& cache);
std::vector<ScriptInfo> index(const std::filesystem::path& dir);

// Sets origins and grants from the ledgers (steps shared by scan and index).
void attach_ledgers(const std::filesystem::path& dir, std::vector<ScriptInfo>& records);

}  // namespace library
}  // namespace quarvel::scriptlib
