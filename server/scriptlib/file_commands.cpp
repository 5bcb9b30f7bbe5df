/*
 * Carries out create, rename, duplicate, delete, import and file-access changes on the scripts of
 * one library folder. A requested name goes through script_path, which may refuse it, before a
 * script file is touched. The file changes first and the ledgers follow, read, changed and written
 * back under lock_ledgers. Failures come back as text, and the commands that yield a name return
 * the one actually used, which can differ from the one asked for.
 */
#include "scriptlib/file_commands.h"

#include <system_error>

#include <fmt/format.h>

#include "scriptlib/ledger.h"
#include "scriptlib/library_files.h"
#include "scriptlib/script_header.h"

namespace quarvel::scriptlib::library {
namespace {

namespace fs = std::filesystem;

// Looks at the link itself, so a dangling symbolic link still counts as a taken name.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Strips repeated lower-case suffixes, "uart.js.js" to "uart". "spi.JS" stays whole, so its first
// alternative name is "spi.JS(0).js".
std::string stem_of(std::string name) {
  while (name.ends_with(".js")) name.resize(name.size() - 3);
  return name;
}

bool has_js_suffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".js" has no suffix here and becomes
  // ".js.js".
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  // Setting bit 0x20 folds ASCII case, so "JS" and "Js" match too. The size test comes first and
  // keeps both indexes in range.
  return ext.size() == 2 && (ext[0] | 0x20) == 'j' && (ext[1] | 0x20) == 's';
}

}  // namespace

std::string ensure_js_name(std::string_view requested) {
  std::string name(trim_unicode(requested));
  if (!has_js_suffix(name)) name += ".js";
  return name;
}

std::string free_script_name(const fs::path& dir, const std::string& file_name) {
  // A free name is returned unchanged; if "u.js" is taken, the loop tries "u(0).js", then
  // "u(1).js".
  if (!exists_any(dir / file_name)) return file_name;
  const std::string stem = stem_of(file_name);
  for (unsigned n = 0;; ++n) {
    std::string candidate = fmt::format("{}({}).js", stem, n);
    if (!exists_any(dir / candidate)) return candidate;
  }
}

void forget_script(const fs::path& dir, const std::string& file_name, bool ledger_entry, bool grant) {
  // The mutex is not recursive, so a caller must not already hold the lock of this folder.
  auto lock = lock_ledgers(dir);
  if (ledger_entry) {
    Ledger ledger = read_ledger(dir);
    // Erase returns the number removed, so a ledger without this name is not rewritten.
    if (ledger.entries.erase(file_name)) write_ledger(dir, ledger);
  }
  if (grant) {
    FileAccess access = read_file_access(dir);
    if (access.granted.erase(file_name)) write_file_access(dir, access);
  }
}

NameResult create_script(const fs::path& dir, const NewScript& request) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string file_name = ensure_js_name(request.file_name);
  auto path = script_path(dir, file_name);
  if (!path) return err(path.error());
  // The write below replaces an existing file, so this check is what protects a script already
  // there.
  if (exists_any(*path)) return err(fmt::format("{} already exists", file_name));
  auto written = write_file_atomic(dir, file_name, script_template(request));
  if (!written) return err(written.error());
  return file_name;
}

NameResult rename_script(const fs::path& dir, std::string_view file_name, std::string_view new_name) {
  auto from = script_path(dir, file_name);
  if (!from) return err(from.error());
  auto to = script_path(dir, new_name);
  if (!to) return err(to.error());
  // A POSIX rename silently replaces its target, hence the check. It also refuses renaming a
  // script to its own name.
  if (exists_any(*to)) return err(fmt::format("{} already exists", new_name));
  std::error_code ec;
  fs::rename(*from, *to, ec);
  if (ec) return err(fmt::format("{}: {}", file_name, ec.message()));
  // The keys come from the checked paths, not the request, so " a.js" finds the entry "a.js".
  const std::string old_key = from->filename().string();
  const std::string new_key = to->filename().string();
  auto lock = lock_ledgers(dir);
  Ledger ledger = read_ledger(dir);
  // A map key can only be changed while its node is out of the map; the url, version and hash move
  // along untouched.
  if (auto e = ledger.entries.extract(old_key)) {
    e.key() = new_key;
    ledger.entries.insert(std::move(e));
    write_ledger(dir, ledger);
  }
  FileAccess access = read_file_access(dir);
  // The grant does not follow the file: the new name has to be granted again.
  if (access.granted.erase(old_key)) write_file_access(dir, access);
  return new_key;
}

NameResult duplicate_script(const fs::path& dir, std::string_view file_name, std::string_view new_name) {
  auto from = script_path(dir, file_name);
  if (!from) return err(from.error());
  auto to = script_path(dir, new_name);
  if (!to) return err(to.error());
  if (exists_any(*to)) return err(fmt::format("{} already exists", new_name));
  std::error_code ec;
  // Neither ledger is written, so the copy inherits no origin and no grant. With the option none
  // an existing target is an error.
  fs::copy_file(*from, *to, fs::copy_options::none, ec);
  if (ec) return err(fmt::format("{}: {}", file_name, ec.message()));
  return to->filename().string();
}

VoidResult delete_script(const fs::path& dir, std::string_view file_name) {
  auto path = script_path(dir, file_name);
  if (!path) return err(path.error());
  std::error_code ec;
  // Remove returns false without an error for a missing file; that case is turned into an error so
  // the caller hears of it.
  if (!fs::remove(*path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return err(fmt::format("{}: {}", file_name, ec.message()));
  forget_script(dir, path->filename().string(), true, true);
  return {};
}

NameResult import_script(const fs::path& dir, std::string_view file_name, std::string_view source) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Trimming serves only this test; the source is stored with its white space.
  if (trim_unicode(source).empty()) return err(std::string("empty script"));
  const std::string wanted = ensure_js_name(file_name);
  auto path = script_path(dir, wanted);
  // Only the validity of the wanted name matters here; the file may land under a numbered name
  // instead.
  if (!path) return err(path.error());
  const std::string target = free_script_name(dir, wanted);
  auto written = write_file_atomic(dir, target, source);
  if (!written) return err(written.error());
  return target;
}

VoidResult set_script_file_access(const fs::path& dir, std::string_view file_name, bool enabled) {
  auto path = script_path(dir, file_name);
  if (!path) return err(path.error());
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return err(fmt::format("{} is not in the library", file_name));
  const std::string key = path->filename().string();
  auto lock = lock_ledgers(dir);
  FileAccess access = read_file_access(dir);
  // Both branches tell whether the set changed, so granting twice or revoking an absent grant
  // writes nothing.
  const bool changed = enabled ? access.granted.insert(key).second : access.granted.erase(key) > 0;
  if (changed) write_file_access(dir, access);
  return {};
}

}  // namespace quarvel::scriptlib::library
