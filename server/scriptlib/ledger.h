// The two ledgers beside the scripts: ".installed.json" (scripts installed
// from the online list) and ".file-access.json" (scripts granted direct
// file-system access).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quarvel::scriptlib {

struct LedgerEntry {
  std::string url;
  std::string version;
  std::string sha1;  // 40 lower-case hex digits
  bool operator==(const LedgerEntry&) const = default;
};

struct Ledger {
  std::map<std::string, LedgerEntry> entries;
};

struct FileAccess {
  std::set<std::string> granted;
};

inline constexpr std::string_view kLedgerFile = ".installed.json";
inline constexpr std::string_view kFileAccessFile = ".file-access.json";

namespace library {

// Reading never fails: anything unreadable counts as empty.
Ledger read_ledger(const std::filesystem::path& dir);
FileAccess read_file_access(const std::filesystem::path& dir);

// Written through a temporary file and renamed, so a crash never leaves an
// empty ledger. Failures are logged, not returned.
void write_ledger(const std::filesystem::path& dir, const Ledger& ledger);
void write_file_access(const std::filesystem::path& dir, const FileAccess& access);

std::string ledger_text(const Ledger& ledger);
std::string file_access_text(const FileAccess& access);

// Held across every read-modify-write of a ledger of `dir`, so two writers
// never lose each other's change. One mutex per library folder.
std::unique_lock<std::mutex> lock_ledgers(const std::filesystem::path& dir);

}  // namespace library

bool file_access_granted(const std::filesystem::path& dir, std::string_view file_name);

}  // namespace quarvel::scriptlib
