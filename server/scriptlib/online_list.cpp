/*
 * Fetches and parses the list of online scripts and brings a library folder up to date with it.
 * fetch_script_list yields the entries, sync narrows them with needs_update, and install_scripts
 * downloads and writes the files; import_script_url feeds the same path with one entry built from
 * an address. Entries are tied to local scripts by corresponding, both when deciding on an update
 * and when choosing the file to replace. The ledger and the file-access grants are brought up to
 * date once per batch, after the last download.
 */
#include "scriptlib/online_list.h"

#include <charconv>
#include <cstdlib>
#include <set>

#include <pugixml.hpp>

#include "core/text.h"
#include "core/utf8_lossy.h"
#include "scriptlib/catalogue.h"
#include "scriptlib/file_commands.h"
#include "scriptlib/http_client.h"
#include "scriptlib/ledger.h"
#include "scriptlib/library_files.h"
#include "scriptlib/local_catalogue.h"

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;

std::string trimmed(const char* s) { return std::string(trim_unicode(s)); }

// Only a leading text node counts: "<name>UART<b/></name>" gives "UART", while
// "<name><b/>UART</name>" gives an empty string.
std::string first_text(const pugi::xml_node& node) {
  pugi::xml_node first = node.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return {};
  return trimmed(first.value());
}

std::string child_text(const pugi::xml_node& entry, const char* tag) {
  pugi::xml_node c = entry.child(tag);
  return c ? first_text(c) : std::string();
}

// Takes digits with at most one leading '+'. A minus sign, inner spaces and values beyond 64 bits
// all give nullopt, so nothing wraps around.
std::optional<std::uint64_t> number(std::string_view s) {
  s = trim_unicode(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The whole index is searched by address before any name is tried, so a script renamed locally
// still matches its origin. The result points into `index`, which must outlive it.
const ScriptInfo* corresponding(const OnlineScript& e, const std::vector<ScriptInfo>& index) {
  for (const auto& s : index)
    if (s.origin && s.origin->url == e.url) return &s;
  for (const auto& s : index)
    if (s.name == e.name) return &s;
  return nullptr;
}

std::string last_segment(std::string_view url) {
  const std::size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

std::string script_list_url() {
  const char* v = std::getenv("QUARVEL_SCRIPTS_URL");
  // An empty or non-UTF-8 value counts as unset.
  if (v && *v && is_valid_utf8(v)) return v;
  return file_url(catalogue_dir() / kCatalogueListName);
}

Result<std::vector<OnlineScript>, std::string> parse_script_list(std::string_view xml) {
  pugi::xml_document doc;
  // The declaration is kept in the tree so it can be refused.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) return err(std::string(parsed.description()));
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) return err(std::string("document type declarations are not accepted"));
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "quarvel")
    return err("unexpected root element <" + std::string(root.name()) + ">");
  std::vector<OnlineScript> out;
  for (pugi::xml_node e = root.child("script"); e; e = e.next_sibling("script")) {
    OnlineScript s;
    s.url = trimmed(e.attribute("url").value());
    s.name = child_text(e, "name");
    s.version = child_text(e, "version");
    s.description = child_text(e, "description");
    s.help_url = child_text(e, "help_url");
    s.author = child_text(e, "author");
    // The attribute is read only when the author element is missing or empty.
    if (s.author.empty()) s.author = trimmed(e.attribute("auth").value());
    if (pugi::xml_node notes = e.child("release_notes")) {
      std::string joined;
      for (pugi::xml_node note = notes.child("note"); note; note = note.next_sibling("note")) {
        std::string t = first_text(note);
        if (t.empty()) continue;
        if (!joined.empty()) joined += '\n';
        joined += t;
      }
      // Notes are joined one per line; when no "note" child holds text, the text directly inside
      // release_notes is used.
      s.release_notes = joined.empty() ? first_text(notes) : joined;
    }
    // Both fields are needed later, the address for the download and the name for matching, so an
    // entry lacking either is left out without failing the list.
    if (s.url.empty() || s.name.empty()) continue;
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<OnlineScript>, ScriptListError> fetch_script_list(std::string_view url, const ProxySettings& proxy,
                                                                     std::stop_token stop) {
  library::HttpAgent agent(proxy, std::move(stop));
  auto body = library::http_get(agent, url);
  // The kind lets a caller tell a failed transfer from a body that arrived but is no usable list.
  if (!body) return err(ScriptListError{ScriptListError::Kind::network, body.error()});
  auto list = parse_script_list(utf8_lossy(*body));
  if (!list) return err(ScriptListError{ScriptListError::Kind::parse, list.error()});
  // A local list names its scripts beside it, wherever it was installed.
  if (is_file_url(url))
    for (OnlineScript& s : *list) s.url = resolve_url(url, s.url);
  return std::move(*list);
}

// Splits at the first dot: "2" is 2.0, "1.10" is 1 and 10 and so above "1.9", and "1.2.3" is
// refused because "2.3" is not a number.
std::optional<ScriptVersion> parse_script_version(std::string_view text) {
  text = trim_unicode(text);
  const std::size_t dot = text.find('.');
  auto major = number(text.substr(0, dot));
  if (!major) return std::nullopt;
  if (dot == std::string_view::npos) return ScriptVersion{*major, 0};
  auto minor = number(text.substr(dot + 1));
  if (!minor) return std::nullopt;
  return ScriptVersion{*major, *minor};
}

namespace library {

std::string download_file_name(std::string_view url) {
  std::string_view u = url;
  u = u.substr(0, u.find_first_of("?#"));
  std::string stem = last_segment(u);
  while (stem.ends_with(".js")) stem.resize(stem.size() - 3);
  std::string name = stem + ".js";
  if (!checked_script_name(name) || name != std::string(trim_unicode(name))) return "script.js";
  return name;
}

bool needs_update(const OnlineScript& entry, const std::vector<ScriptInfo>& index) {
  const ScriptInfo* local = corresponding(entry, index);
  if (!local) return true;
  // Equal text settles it before parsing, so identical versions that are not numbers, such as
  // "beta", do not cause a download each time.
  if (local->version == entry.version) return false;
  auto mine = parse_script_version(local->version);
  auto theirs = parse_script_version(entry.version);
  // Versions that differ but cannot be ordered count as an update. "1" against "1.0" can be
  // ordered, and is none.
  if (!mine || !theirs) return true;
  return theirs->major > mine->major || (theirs->major == mine->major && theirs->minor > mine->minor);
}

InstallReport install_scripts(const fs::path& dir, const std::vector<OnlineScript>& entries, bool overwrite_modified,
                              const ProxySettings& proxy, std::stop_token stop) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  HttpAgent agent(proxy, std::move(stop));
  // One snapshot serves the whole batch: a file written for one entry is not visible to
  // corresponding for the entries after it.
  const std::vector<ScriptInfo> idx = index(dir);
  InstallReport report;
  struct Written {
    std::string file_name;
    LedgerEntry entry;
  };
  std::vector<Written> written;
  for (const OnlineScript& e : entries) {
    const ScriptInfo* local = corresponding(e, idx);
    // A script without origin is the user's own: treated like a modified one.
    if (local && !overwrite_modified && (!local->origin || local->origin->modified)) {
      report.skipped_modified.push_back(local->file_name);
      continue;
    }
    std::string target;
    if (local) {
      // A matched script keeps its local file name, even if the address would suggest another.
      target = local->file_name;
    } else {
      target = free_script_name(dir, download_file_name(e.url));
    }
    auto body = http_get(agent, e.url);
    if (!body) {
      report.failed.emplace_back(e.name, body.error());
      continue;
    }
    // Checked before writing, so an empty answer leaves an existing script as it was.
    if (body->empty()) {
      report.failed.emplace_back(e.name, "empty response body");
      continue;
    }
    // write_file_atomic does not look at the name, so the name and link check has to come first.
    if (!script_path(dir, target)) {
      report.failed.emplace_back(e.name, "invalid script file name: " + target);
      continue;
    }
    auto w = write_file_atomic(dir, target, *body);
    if (!w) {
      report.failed.emplace_back(e.name, w.error());
      continue;
    }
    const std::string text = utf8_lossy(*body);
    const ScriptInfo info = read_script_header(target, text);
    // Version and hash are taken from the downloaded text, so the ledger describes the file on
    // disk and not what the list claimed.
    written.push_back({target, LedgerEntry{e.url, info.version, sha1_hex(info.sha1)}});
    report.installed.push_back(target);
  }
  // Taken after the downloads, so it is not held during network traffic. The ledger is read only
  // now, which keeps entries recorded by others in the meantime.
  auto lock = lock_ledgers(dir);
  Ledger ledger = read_ledger(dir);
  for (auto& w : written) ledger.entries[w.file_name] = w.entry;
  write_ledger(dir, ledger);
  // A grant belongs to the text it was given for.
  FileAccess access = read_file_access(dir);
  bool dropped = false;
  // Grants go even if the new text equals the old one; the file is rewritten only when at least
  // one was removed.
  for (auto& w : written) dropped |= access.granted.erase(w.file_name) > 0;
  if (dropped) write_file_access(dir, access);
  return report;
}

SyncCounts sync(const fs::path& dir, const std::vector<OnlineScript>& list, const ProxySettings& proxy,
                std::stop_token stop) {
  const std::vector<ScriptInfo> idx = index(dir);
  std::vector<OnlineScript> kept;
  for (const auto& e : list)
    if (needs_update(e, idx)) kept.push_back(e);
  // File names present before the install: a written name found here counts as updated, any other
  // as downloaded.
  std::set<std::string> before;
  for (const auto& s : idx) before.insert(s.file_name);
  // Overwriting is off, so edited scripts and those without an origin end up in `skipped`. Entries
  // needing no update appear in none of the counts.
  const InstallReport report = install_scripts(dir, kept, false, proxy, std::move(stop));
  SyncCounts c;
  for (const auto& name : report.installed) (before.count(name) ? c.updated : c.downloaded)++;
  c.skipped = static_cast<std::uint32_t>(report.skipped_modified.size());
  c.failed = static_cast<std::uint32_t>(report.failed.size());
  return c;
}

Result<std::string, std::string> import_script_url(const fs::path& dir, std::string_view url,
                                                   const ProxySettings& proxy, std::stop_token stop) {
  const std::string address(trim_unicode(url));
  if (address.empty()) return err(std::string("empty URL"));
  OnlineScript e;
  e.name = last_segment(address);
  e.url = address;
  // Overwriting is on here: importing an address replaces the matching local script even if it was
  // edited.
  InstallReport r = install_scripts(dir, {e}, true, proxy, std::move(stop));
  if (!r.installed.empty()) return r.installed.front();
  // One entry went in, so the first failure is the only one and its text can serve as the result.
  if (!r.failed.empty()) return err(r.failed.front().second);
  return err(std::string("nothing installed"));
}

}  // namespace library
}  // namespace quarvel::scriptlib
