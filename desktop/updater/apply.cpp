/*
 * Installs a package over the current copy by one of two routes, chosen by the install kind:
 * running the package's own install.sh with the recorded prefix, or swapping the entries of the
 * program's folder. The swap unpacks beside the old entries, moves those out and the new ones in
 * by rename, and records each phase in a journal before acting on it. A failure during the moves
 * is rolled back at once; a crash is left to undo_interrupted_swaps, which the next swap calls
 * first. Failures come back as texts meant for the user.
 */
#include "desktop/updater/apply.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "desktop/updater/package_archive.h"
#include "desktop/updater/run_program.h"
#include "desktop/updater/swap_journal.h"
#include "desktop/updater/text.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;

std::string_view update_action_name(UpdateAction a) { return a == UpdateAction::Restart ? "restart" : "quit"; }

namespace {

constexpr std::string_view kNewPrefix = ".update-new";
constexpr std::string_view kOldPrefix = ".update-old";
constexpr std::string_view kDataFolder = "data";

// Matches the swap's working folders and also the journals beside them, as in
// .update-old-abc123.journal, so a swap never moves its own records.
bool ours(const std::string& name) { return name.starts_with(kNewPrefix) || name.starts_with(kOldPrefix); }

std::variant<fs::path, std::string> make_temp_folder(const fs::path& in, std::string_view prefix) {
  std::string tmpl = (in / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (!::mkdtemp(tmpl.data())) return std::string(strerror(errno));
  return fs::path(tmpl);
}

// On an error the list may be cut short, so a caller that relies on it must look at ec. Sorting
// gives the moves a fixed order.
std::vector<std::string> entries_of(const fs::path& folder, std::error_code& ec) {
  std::vector<std::string> out;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The package's content: its only entry when that is a folder (packages
// carry one top folder), else the whole unpacked folder.
fs::path payload_of(const fs::path& unpacked) {
  std::error_code ec;
  std::vector<std::string> shown;
  // Hidden entries do not count: a package holding top and .meta still has top as its content, and
  // .meta is not installed.
  for (const auto& n : entries_of(unpacked, ec))
    if (!n.starts_with('.')) shown.push_back(n);
  if (shown.size() != 1) return unpacked;
  const fs::path only = unpacked / shown.front();
  // symlink_status does not follow links, so a lone link to a folder is not taken for the top
  // folder.
  return fs::symlink_status(only, ec).type() == fs::file_type::directory ? only : unpacked;
}

std::optional<std::string> move_entry(const fs::path& from, const fs::path& to, std::string_view step,
                                      const std::string& name, const SwapFault& fault) {
  if (fault)
    if (auto injected = fault(step, name)) return injected;
  std::error_code ec;
  // Both ends lie below the installation folder, so this is normally a rename within one file
  // system, with no copying.
  fs::rename(from, to, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

bool succeeded(const ExitStatus& s) {
  const auto* c = std::get_if<ExitedWithCode>(&s);
  return c && c->code == 0;
}

// Trims the text, then joins its last lines without their carriage returns: "a\r\nb\nc \n" with
// keep 2 gives "b\nc". Blank text gives an empty string.
std::string last_lines(std::string_view text, size_t keep) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = std::min(text.find('\n', i), text.size());
    std::string_view line = text.substr(i, j - i);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    i = j + 1;
  }
  std::string out;
  for (size_t k = lines.size() > keep ? lines.size() - keep : 0; k < lines.size(); ++k) {
    if (!out.empty()) out += '\n';
    out += lines[k];
  }
  return out;
}

std::variant<UpdateAction, std::string> apply_script(const std::optional<fs::path>& prefix, const fs::path& package) {
  if (!prefix) return std::string("no install prefix was recorded");
  if (!package.has_parent_path()) return std::string("the download has no directory");
  // Checked before tar sees it, with the paths as they will land.
  if (auto refused = check_package(package, 1)) return *refused;
  auto made = make_temp_folder(package.parent_path(), "unpacked");
  if (auto* err = std::get_if<std::string>(&made)) return *err;
  const fs::path unpacked = std::get<fs::path>(made);
  // Removes the unpacked folder on every return below; the error code keeps remove_all from
  // throwing inside a destructor.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{unpacked};

  const std::string tar = first_executable({"/usr/bin/tar", "/bin/tar"});
  // The one stripped component must agree with the 1 given to check_package, or the paths checked
  // would not be the paths written.
  auto untar = run_program(tar, {"-xzf", package.string(), "-C", unpacked.string(), "--strip-components=1"});
  if (auto* err = std::get_if<std::string>(&untar)) return "could not unpack: " + *err;
  if (!succeeded(std::get<ProgramResult>(untar).status))
    return std::string("the archive could not be unpacked");
  const fs::path installer = unpacked / "install.sh";
  std::error_code ec;
  if (!fs::exists(installer, ec)) return std::string("the archive carries no install.sh");

  const std::string bash = first_executable({"/usr/bin/bash", "/bin/bash"});
  // The script is an argument to bash, so it needs no executable bit.
  auto ran = run_program(bash, {installer.string(), "--prefix=" + prefix->string(), "--yes"});
  if (auto* err = std::get_if<std::string>(&ran)) return "could not run the installer: " + *err;
  const auto& result = std::get<ProgramResult>(ran);
  if (succeeded(result.status)) return UpdateAction::Restart;
  const std::string status = describe(result.status);
  const std::string tail = last_lines(lossy_utf8(result.error_output), 4);
  if (tail.empty()) return "the installer stopped with " + status;
  return "the installer stopped with " + status + ":\n" + tail;
}

std::variant<UpdateAction, std::string> apply_portable(const ApplyContext& c, const fs::path& package) {
  if (!c.executable) return std::string("the program's own path is not known");
  if (!c.executable->has_parent_path()) return std::string("could not find the installation folder");
  const fs::path root = c.executable->parent_path();
  const bool owned = c.server_owned ? c.server_owned() : false;
  // A missing server_owned counts as not owned, and a missing foreign_server_running as no such
  // server. If we hold the server, the check is skipped, since it could not tell our child from a
  // stranger.
  if (!owned && c.foreign_server_running && c.foreign_server_running(root)) return std::string(kServerInUse);
  auto failed = swap_folder(root, package, c.fault);
  std::error_code ec;
  // The package goes whether the swap worked or not, but the refusals above keep it for another
  // try.
  fs::remove(package, ec);
  if (failed) return *failed;
  return UpdateAction::Restart;
}

}  // namespace

bool server_runs_from(const fs::path& folder) {
  std::error_code ec;
  // The kernel's exe links name resolved paths, so the folder is resolved too; reached through a
  // link it would never match.
  const fs::path wanted = fs::weakly_canonical(folder / "quarvel-server", ec);
  const std::string self = std::to_string(::getpid());
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code link_ec;
    const fs::path exe = fs::read_symlink(it->path() / "exe", link_ec);
    // A process whose link cannot be read is passed over, so it does not count as running the
    // server.
    if (!link_ec && exe == wanted) return true;
  }
  return false;
}

std::optional<std::string> swap_folder(const fs::path& root, const fs::path& package, const SwapFault& fault) {
  std::error_code ec;
  // A swap an earlier run could not finish is undone first; what could not be
  // put back stays where it is and no new swap starts over it.
  if (auto stuck = undo_interrupted_swaps(root); !stuck.empty()) {
    std::string why;
    for (const auto& line : stuck) why += (why.empty() ? "" : "; ") + line;
    return "the update was not started: " + why;
  }

  auto made_new = make_temp_folder(root, kNewPrefix);
  if (auto* err = std::get_if<std::string>(&made_new)) return "could not prepare the update: " + *err;
  const fs::path fresh = std::get<fs::path>(made_new);
  auto drop_fresh = [&] {
    std::error_code e;
    fs::remove_all(fresh, e);
  };
  if (auto failed = unpack_package(package, fresh)) {
    drop_fresh();
    return failed;
  }
  // From here each return has to drop the fresh folder, and once the old one exists, that as well.
  const fs::path payload = payload_of(fresh);

  auto made_old = make_temp_folder(root, kOldPrefix);
  if (auto* err = std::get_if<std::string>(&made_old)) {
    drop_fresh();
    return "could not prepare the update: " + *err;
  }
  const fs::path old = std::get<fs::path>(made_old);

  // The whole list is taken before anything moves.
  std::vector<std::string> set_aside;
  std::vector<std::string> put_in_place;
  std::vector<std::string> current = entries_of(root, ec);
  std::vector<std::string> incoming;
  if (!ec) incoming = entries_of(payload, ec);
  if (ec) {
    fs::remove_all(old, ec);
    drop_fresh();
    return "could not read the installation folder: " + ec.message();
  }

  SwapJournal journal{SwapPhase::SetAside, {}};
  // Only what was put back is gone from the set-aside folder; the folder
  // itself goes only when it is empty, and the text says where anything is.
  auto restore = [&](const std::string& why) {
    std::vector<std::string> stuck;
    // Holds only entries that really arrived, so an old entry not yet set aside is not deleted
    // here.
    for (auto it = put_in_place.rbegin(); it != put_in_place.rend(); ++it) {
      std::error_code e;
      fs::remove_all(root / *it, e);
    }
    // From here on the root holds nothing of the update's.
    journal.phase = SwapPhase::SetAside;
    // Written before any old entry returns, so a crash in the loop below does not leave a record
    // saying that new entries are in the root.
    write_journal(old, journal);
    for (const auto& n : set_aside) {
      std::error_code e;
      if (auto injected = fault ? fault("put back", n) : std::nullopt) e = std::make_error_code(std::errc::io_error);
      else fs::rename(old / n, root / n, e);
      if (e) stuck.push_back(n);
    }
    drop_fresh();
    std::error_code e;
    if (stuck.empty()) {
      // The folder goes before its journal, so a crash between the two never leaves old entries
      // without a record.
      fs::remove_all(old, e);
      fs::remove(journal_path(old), e);
      return "the update could not be installed and the previous version was put back: " + why;
    }
    std::string names;
    for (const auto& n : stuck) names += (names.empty() ? "" : ", ") + n;
    return "the update could not be installed (" + why +
           "), and putting the previous version back failed too: these of its entries are kept in " + old.string() +
           ": " + names + ". Move them back into " + root.string() + " by hand; nothing was deleted.";
  };

  // Names the entries that may appear in the root, and must be on disk before the first move.
  for (const auto& n : incoming)
    if (n != kDataFolder && !ours(n)) journal.incoming.push_back(n);
  if (auto failed = write_journal(old, journal)) {
    fs::remove_all(old, ec);
    drop_fresh();
    return "could not prepare the update: " + *failed;
  }

  for (const auto& n : current) {
    // The list was read after both working folders were made, so this also keeps the swap from
    // moving them into themselves.
    if (n == kDataFolder || ours(n)) continue;
    if (auto failed = move_entry(root / n, old / n, "set aside", n, fault)) return restore(*failed);
    set_aside.push_back(n);
  }
  journal.phase = SwapPhase::PutInPlace;
  if (auto failed = write_journal(old, journal)) return restore(*failed);
  for (const auto& n : incoming) {
    if (n == kDataFolder || ours(n)) continue;  // the user's data folder is never replaced
    // The target name is free, because the loop above has set aside every old entry but data and
    // the swap's own.
    if (auto failed = move_entry(payload / n, root / n, "put in place", n, fault)) return restore(*failed);
    put_in_place.push_back(n);
  }
  // The point of no return: until this is written a failure restores the old version, afterwards
  // the old entries are only waste.
  journal.phase = SwapPhase::Done;
  if (auto failed = write_journal(old, journal)) return restore(*failed);
  // Errors are ignored, as the new version is already complete; the journal's done phase lets a
  // later undo clear what remains.
  fs::remove_all(old, ec);
  fs::remove(journal_path(old), ec);
  drop_fresh();
  return std::nullopt;
}

std::variant<UpdateAction, std::string> apply_update(const ApplyContext& c, const fs::path& package) {
  switch (c.install.kind) {
    case InstallKind::Script: return apply_script(c.install.prefix, package);
    case InstallKind::Portable: return apply_portable(c, package);
    case InstallKind::Nsis: return std::string("not Windows");
    case InstallKind::App: return std::string("not macOS");
    case InstallKind::Unknown: break;
  }
  return std::string("this installation cannot update itself");
}

}  // namespace quarvel::desktop
