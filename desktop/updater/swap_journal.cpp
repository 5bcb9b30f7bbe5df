/*
 * Records how far a folder swap has come and reverses swaps that were cut short. The journal is a
 * small text file with the phase on its first line and one incoming name on each line after it. At
 * start, undo_interrupted_swaps sorts the update leftovers under the root into set-aside folders,
 * unpacked packages and journals, then hands each set-aside folder to undo_one. The phase read
 * there decides whether the folder is deleted, or its entries moved back with or without first
 * removing the new ones.
 */
#include "desktop/updater/swap_journal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace quarvel::desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetAside = "set aside";
constexpr std::string_view kPutInPlace = "put in place";
constexpr std::string_view kDone = "done";
constexpr std::string_view kOldPrefix = ".update-old-";
constexpr std::string_view kNewPrefix = ".update-new";
constexpr std::string_view kJournalSuffix = ".journal";

// Joining the root with an absolute path or ".." would lead elsewhere, so a name must be a single
// path part.
bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Undoes one interrupted swap; a line when something could not be put back.
std::optional<std::string> undo_one(const fs::path& root, const fs::path& old) {
  std::error_code ec;
  const auto journal = read_journal(old);
  // The folder goes before its journal. If this is interrupted, the next start still reads "done"
  // and resumes deleting, rather than moving leftovers back.
  if (journal && journal->phase == SwapPhase::Done) {
    // The new version was whole; only the clean-up was cut short.
    fs::remove_all(old, ec);
    fs::remove(journal_path(old), ec);
    return std::nullopt;
  }
  if (journal && journal->phase == SwapPhase::PutInPlace) {
    // Only a name the old version also had, or one the package brought, can
    // be the update's: the old one waits beside it, or the package named it.
    for (const auto& n : journal->incoming) {
      // Names come from a file on disk, so they are checked before anything is deleted; "data" and
      // the update's own folders are left alone.
      if (!plain_name(n) || n == "data" || n.starts_with(".update-")) continue;
      if (fs::symlink_status(root / n, ec).type() != fs::file_type::not_found) fs::remove_all(root / n, ec);
    }
  }
  std::vector<std::string> stuck;
  for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code e;
    // A rename would replace an existing file, so an entry moves back only where its name is free.
    // The separate error code lets the loop go on past one that is stuck.
    if (fs::symlink_status(root / n, e).type() == fs::file_type::not_found) fs::rename(it->path(), root / n, e);
    else e = std::make_error_code(std::errc::file_exists);
    if (e) stuck.push_back(n);
  }
  if (ec) return "the previous version set aside in " + old.string() + " could not be read: " + ec.message();
  std::sort(stuck.begin(), stuck.end());
  if (!stuck.empty())
    return "an update was cut short; these entries of the previous version could not be put back and are kept in " +
           old.string() + ": " + join(stuck);
  // Unlike remove_all, this deletes the folder only if it is empty.
  fs::remove(old, ec);
  fs::remove(journal_path(old), ec);
  return std::nullopt;
}

}  // namespace

fs::path journal_path(const fs::path& old_folder) { return fs::path(old_folder.string() + std::string(kJournalSuffix)); }

std::optional<std::string> write_journal(const fs::path& old_folder, const SwapJournal& journal) {
  const fs::path target = journal_path(old_folder);
  const fs::path temp = fs::path(target.string() + ".tmp");
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << (journal.phase == SwapPhase::SetAside ? kSetAside : journal.phase == SwapPhase::PutInPlace ? kPutInPlace : kDone)
        << '\n';
    for (const auto& n : journal.incoming) out << n << '\n';
    out.flush();
    if (!out) return std::string("could not write the update's journal");
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) return "could not write the update's journal: " + ec.message();
  return std::nullopt;
}

// An unknown first line counts as no journal, in which case undo_one removes no incoming entry and
// only moves the old ones back.
std::optional<SwapJournal> read_journal(const fs::path& old_folder) {
  std::ifstream in(journal_path(old_folder), std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  SwapJournal j;
  if (line == kSetAside) j.phase = SwapPhase::SetAside;
  else if (line == kPutInPlace) j.phase = SwapPhase::PutInPlace;
  else if (line == kDone) j.phase = SwapPhase::Done;
  else return std::nullopt;
  while (std::getline(in, line))
    if (!line.empty()) j.incoming.push_back(line);
  return j;
}

std::vector<std::string> undo_interrupted_swaps(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> olds, news, stray_journals;
  // Paths are collected first and acted on later, because undoing a swap changes the folder being
  // listed.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.starts_with(kOldPrefix) && !n.ends_with(kJournalSuffix) && !n.ends_with(".tmp")) {
      if (fs::symlink_status(it->path(), ec).type() == fs::file_type::directory) olds.push_back(it->path());
    } else if (n.starts_with(kOldPrefix)) {
      // Journals whose folder still exists land here too; the owner test below spares them.
      stray_journals.push_back(it->path());
    } else if (n.starts_with(kNewPrefix)) {
      news.push_back(it->path());
    }
  }
  std::sort(olds.begin(), olds.end());
  std::vector<std::string> lines;
  for (const auto& old : olds)
    if (auto line = undo_one(root, old)) lines.push_back(*line);
  // An unpacked package holds nothing that is not in the package.
  for (const auto& n : news) fs::remove_all(n, ec);
  for (const auto& j : stray_journals) {
    const std::string s = j.string();
    // Takes the suffixes off to find the owner: ".update-old-7.journal.tmp" becomes
    // ".update-old-7.journal", then ".update-old-7".
    const fs::path folder = s.ends_with(".tmp") ? fs::path(s.substr(0, s.size() - 4)) : j;
    const std::string f = folder.string();
    const fs::path owner = f.ends_with(kJournalSuffix) ? fs::path(f.substr(0, f.size() - kJournalSuffix.size())) : folder;
    if (!fs::exists(owner, ec)) fs::remove(j, ec);
  }
  return lines;
}

}  // namespace quarvel::desktop
