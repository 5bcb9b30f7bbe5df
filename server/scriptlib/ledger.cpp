/*
 * Reads and writes the two JSON ledgers of a library folder and answers whether a script holds a
 * file-access grant. Reading goes from file text through a strict parser to a struct; a missing
 * file or a failed parse ends as an empty struct. Writing builds the full text and replaces the
 * file in one step. The read and write functions take no lock themselves, so whoever changes a
 * ledger must hold lock_ledgers from the read to the write.
 */
#include "scriptlib/ledger.h"

#include "scriptlib/file_access.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "core/log.h"
#include "json/reader.h"
#include "json/writer.h"
#include "scriptlib/library_files.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;

// An empty file gives an empty string, not nullopt; it is the parser that rejects it later.
std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

// Walks on after the first match to notice a repeated key. The flag is only ever raised here, so
// the caller must start it at false.
const json::Value* unique_member(const json::Value& obj, std::string_view key, bool& repeated) {
  const json::Value* found = nullptr;
  for (const auto& m : obj.members()) {
    if (m.key != key) continue;
    if (found) repeated = true;
    found = &m.value;
  }
  return found;
}

// All or nothing: one entry with a missing, repeated or non-string field discards the whole
// ledger. Unknown members are ignored.
std::optional<Ledger> parse_ledger(std::string_view text) {
  auto doc = json::read_document(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  bool repeated = false;
  const json::Value* entries = unique_member(*doc, "entries", repeated);
  if (repeated) return std::nullopt;
  Ledger ledger;
  // An object without "entries" is valid and simply empty.
  if (!entries) return ledger;
  if (!entries->is_object()) return std::nullopt;
  for (const auto& m : entries->members()) {
    if (!m.value.is_object()) return std::nullopt;
    LedgerEntry e;
    for (auto [key, out] : {std::pair{"url", &e.url}, {"version", &e.version}, {"sha1", &e.sha1}}) {
      bool twice = false;
      const json::Value* v = unique_member(m.value, key, twice);
      if (!v || twice || v->kind() != json::Kind::String) return std::nullopt;
      *out = v->str();
    }
    ledger.entries[m.key] = std::move(e);
  }
  return ledger;
}

std::optional<FileAccess> parse_file_access(std::string_view text) {
  auto doc = json::read_document(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  bool repeated = false;
  const json::Value* granted = unique_member(*doc, "granted", repeated);
  if (repeated) return std::nullopt;
  FileAccess access;
  if (!granted) return access;
  if (!granted->is_array()) return std::nullopt;
  for (const auto& item : granted->items()) {
    if (item.kind() != json::Kind::String) return std::nullopt;
    // The set sorts the names and merges duplicates, so the list b, a, b is kept as a, b.
    access.granted.insert(item.str());
  }
  return access;
}

// A failed write is only logged, so callers carry on as if the ledger had been stored.
void store(const fs::path& dir, std::string_view file_name, const std::string& text) {
  auto written = library::write_file_atomic(dir, file_name, text);
  if (!written) log_info("scripts: cannot write {}: {}", file_name, written.error());
}

}  // namespace

namespace library {

Ledger read_ledger(const fs::path& dir) {
  auto text = read_text(dir / kLedgerFile);
  if (!text) return {};
  return parse_ledger(*text).value_or(Ledger{});
}

FileAccess read_file_access(const fs::path& dir) {
  auto text = read_text(dir / kFileAccessFile);
  if (!text) return {};
  return parse_file_access(*text).value_or(FileAccess{});
}

// The map gives its entries in key order, so equal ledgers always produce the same text. Names and
// values go through write_string, which quotes them for JSON.
std::string ledger_text(const Ledger& ledger) {
  std::string out = "{\n  \"entries\": ";
  if (ledger.entries.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [name, e] : ledger.entries) {
      // The comma goes before each entry but the first, which leaves none after the last.
      if (!first) out += ",\n";
      first = false;
      out += "    ";
      json::write_string(out, name);
      out += ": {\n      \"url\": ";
      json::write_string(out, e.url);
      out += ",\n      \"version\": ";
      json::write_string(out, e.version);
      out += ",\n      \"sha1\": ";
      json::write_string(out, e.sha1);
      out += "\n    }";
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

std::string file_access_text(const FileAccess& access) {
  std::string out = "{\n  \"granted\": ";
  if (access.granted.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    bool first = true;
    for (const auto& name : access.granted) {
      if (!first) out += ",\n";
      first = false;
      out += "    ";
      json::write_string(out, name);
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

void write_ledger(const fs::path& dir, const Ledger& ledger) { store(dir, kLedgerFile, ledger_text(ledger)); }

void write_file_access(const fs::path& dir, const FileAccess& access) {
  store(dir, kFileAccessFile, file_access_text(access));
}

// Mutexes are found by folder path in a table that lives as long as the process. Nothing is ever
// removed from it, so the pointer taken below stays valid.
std::unique_lock<std::mutex> lock_ledgers(const fs::path& dir) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::error_code ec;
  // Makes different spellings of one folder, such as "lib" and "lib/../lib", share a mutex, and
  // works for a folder that does not exist yet.
  fs::path key = fs::weakly_canonical(dir, ec);
  if (ec) key = fs::absolute(dir, ec);
  std::mutex* m;
  {
    // The table is locked only for the lookup; waiting for one folder's mutex must not block work
    // on the others.
    std::lock_guard g(table_lock);
    auto& slot = table[key.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  // Blocks until the folder is free; the returned lock frees it again when the caller drops it.
  return std::unique_lock(*m);
}

}  // namespace library

// Reads the ledger anew on each call, so a grant or revocation counts from the next question on.
// The name must match exactly, without trimming or case folding.
bool file_access_granted(const fs::path& dir, std::string_view file_name) {
  return library::read_file_access(dir).granted.count(std::string(file_name)) > 0;
}

bool LedgerFileGrants::granted(const fs::path& dir, std::string_view file_name) const {
  return file_access_granted(dir, file_name);
}

}  // namespace quarvel::scriptlib
