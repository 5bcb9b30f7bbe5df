/*
 * Builds the list of scripts in the library folder by reading each file's header and then adding
 * origin and grant from the ledgers. Both entry points share one walk: index reads every script
 * afresh, while scan reuses cached headers of unchanged files and afterwards removes grants whose
 * file is no longer listed. Files that cannot be read or do not qualify are skipped without an
 * error.
 */
#include "scriptlib/catalogue.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "core/text.h"
#include "core/utf8_lossy.h"
#include "scriptlib/ledger.h"
#include "scriptlib/library_files.h"

namespace quarvel::scriptlib::library {
namespace {

namespace fs = std::filesystem;

// The last dot decides, and it may not come first: ".js" is refused, ".hidden.js" passes. Setting
// bit 0x20 folds ASCII case, so "a.JS" passes too.
bool js_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] | 0x20) == 'j' && (ext[1] | 0x20) == 's';
}

std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // Checks the input stream, not s: an empty file sets the fail bit on s, yet is a valid, empty
  // script.
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

std::vector<ScriptInfo> walk(const fs::path& dir, ScanCache* cache) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<ScriptInfo> records;
  fs::directory_iterator it(dir, ec);
  if (ec) return records;
  std::set<std::string> seen;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code e2;
    // status() follows links, so a link to a folder ends here, while a link to a file goes on to
    // the stays_inside check.
    if (!fs::is_regular_file(entry.status(e2))) continue;
    const std::string name = entry.path().filename().string();
    if (!is_valid_utf8(name) || !js_extension(name)) continue;
    if (entry.is_symlink(e2) && !stays_inside(dir, entry.path())) continue;
    const auto size = static_cast<std::uint64_t>(entry.file_size(e2));
    const auto stamp = static_cast<std::uint64_t>(entry.last_write_time(e2).time_since_epoch().count());
    if (cache) {
      auto hit = cache->entries.find(name);
      // Time and size must both match, so an edit within one clock tick is still noticed if it
      // changes the length.
      if (hit != cache->entries.end() && hit->second.last_write == stamp && hit->second.size == size) {
        records.push_back(hit->second.info);
        seen.insert(name);
        continue;
      }
    }
    auto bytes = read_bytes(entry.path());
    if (!bytes) continue;
    ScriptInfo info = read_script_header(name, utf8_lossy(*bytes));
    if (cache) {
      ++cache->files_read;
      // Stored before the ledgers are applied, so cached entries carry no origin or grant and
      // ledger changes show without a reread.
      cache->entries[name] = ScanCacheEntry{stamp, size, info};
    }
    records.push_back(std::move(info));
    seen.insert(name);
  }
  if (cache) std::erase_if(cache->entries, [&](const auto& kv) { return !seen.count(kv.first); });
  attach_ledgers(dir, records);
  std::stable_sort(records.begin(), records.end(),
                   [](const ScriptInfo& a, const ScriptInfo& b) { return a.file_name < b.file_name; });
  return records;
}

}  // namespace

void attach_ledgers(const fs::path& dir, std::vector<ScriptInfo>& records) {
  const Ledger ledger = read_ledger(dir);
  const FileAccess access = read_file_access(dir);
  for (ScriptInfo& r : records) {
    r.origin.reset();
    // Modified means that the script's present hash differs from the one in the ledger.
    if (auto e = ledger.entries.find(r.file_name); e != ledger.entries.end())
      r.origin = ScriptOrigin{e->second.url, e->second.version, sha1_hex(r.sha1) != e->second.sha1};
    r.file_access = access.granted.count(r.file_name) > 0;
  }
}

std::vector<ScriptInfo> scan(const fs::path& dir, ScanCache& cache) {
  std::vector<ScriptInfo> records = walk(dir, &cache);
  // A grant outlives neither its file nor the listing that lost it.
  std::set<std::string> present;
  for (const auto& r : records) present.insert(r.file_name);
  // A first look without the lock spares the usual scan from locking. The grants are read again
  // under the lock, as they may have changed in between.
  if (std::ranges::any_of(read_file_access(dir).granted, [&](const auto& n) { return !present.count(n); })) {
    auto lock = lock_ledgers(dir);
    FileAccess access = read_file_access(dir);
    if (std::erase_if(access.granted, [&](const auto& n) { return !present.count(n); }) > 0)
      write_file_access(dir, access);
  }
  return records;
}

std::vector<ScriptInfo> index(const fs::path& dir) { return walk(dir, nullptr); }

}  // namespace quarvel::scriptlib::library
