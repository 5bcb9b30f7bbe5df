/*
 * Walks a tar or zip archive twice, once to judge its entries and once to write them to disk. Both
 * passes go through walk, which turns each entry's path into its landing parts and refuses bad
 * paths, link targets and file types before the visitor is called. The visitor of check_package
 * gathers landing paths and symbolic links, so that paths running through a link can be refused
 * once the whole archive has been seen. unpack_package runs that check first, then rewrites the
 * names to lie under the target. Errors travel as optional text, where no value means success.
 */
#include "desktop/updater/package_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace quarvel::desktop {
namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

// Empty and "." parts are dropped, so "a//./b/" gives "a" and "b". A ".." is kept for the callers
// to judge.
std::vector<std::string> parts_of(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    const size_t j = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

// The entry's path parts after stripping; none when it falls away. Sets
// `bad` for an absolute path or a ".." part.
std::optional<std::vector<std::string>> landing_parts(std::string_view path, int strip, bool& bad) {
  bad = path.starts_with('/');
  auto parts = parts_of(path);
  // Judged before stripping, so a ".." among the dropped parts refuses the entry too.
  for (const auto& p : parts) bad = bad || p == "..";
  // With strip 1, "top" falls away while "top/a" lands as "a".
  if (bad || static_cast<int>(parts.size()) <= strip) return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + strip);
  return parts;
}

// A symbolic link's target, read from the link's own folder, stays inside.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // Counts the folders between the landing root and the link. "top/link" starts at 1, so "../x"
  // goes to 0 and 1 and passes, while "../../etc" reaches -1 and fails. The test sits inside the
  // loop because "../../top/x" ends at 1 again after having been outside.
  long depth = static_cast<long>(link_parts.size()) - 1;
  for (const auto& p : parts_of(target)) {
    depth += p == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

std::string refusal(std::string_view name) {
  return "the package holds an entry that would land outside its folder (" + std::string(name) +
         "); nothing was installed";
}

Reader open_reader(const fs::path& package, std::string& error) {
  Reader a(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_gnutar(a.get());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), package.c_str(), 65536) != ARCHIVE_OK) {
    // The text belongs to the archive object, so it is copied into `error` before the reader is
    // freed.
    const char* e = archive_error_string(a.get());
    error = "the package could not be read: " + std::string(e ? e : "unknown error");
    return Reader(nullptr, archive_read_free);
  }
  return a;
}

std::string read_error(archive* a) {
  const char* e = archive_error_string(a);
  return "the package could not be read: " + std::string(e ? e : "unknown error");
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Walks every entry; `visit` gets the entry and its landing parts, or stops
// the walk with a text.
template <typename Visit>
std::optional<std::string> walk(const fs::path& package, int strip, Visit&& visit) {
  std::string error;
  Reader a = open_reader(package, error);
  if (!a) return error;
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return std::nullopt;
    // Failures have lower codes than ARCHIVE_WARN, so an entry that only raised a warning is still
    // used.
    if (r < ARCHIVE_WARN) return read_error(a.get());
    const char* raw = archive_entry_pathname(e);
    const std::string name = raw ? raw : "";
    bool bad = false;
    auto parts = landing_parts(name, strip, bad);
    if (bad) return refusal(name);
    // A hard link's target is a path from the archive's root, unlike a symbolic link's, so it is
    // stripped and judged like an entry's own path. A link that lands while its target is stripped
    // away is refused as well.
    if (const char* hard = archive_entry_hardlink(e)) {
      bool hard_bad = false;
      auto target = landing_parts(hard, strip, hard_bad);
      if (hard_bad || (parts && !target)) return refusal(name);
    }
    if (const char* sym = archive_entry_symlink(e); sym && parts && !link_stays_inside(*parts, sym))
      return refusal(name);
    const auto type = archive_entry_filetype(e);
    const bool hard_link = archive_entry_hardlink(e) != nullptr;
    if (parts && !hard_link && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return "the package holds an entry that is neither a file, a folder nor a link (" + name +
             "); nothing was installed";
    if (auto stop = visit(a.get(), e, parts)) return stop;
  }
}

}  // namespace

std::optional<std::string> check_package(const fs::path& package, int strip) {
  // No entry may be written through a link of the package, wherever the
  // link comes in the archive: a chain of links could lead out.
  std::set<std::string> links;
  // The name to report, paired with the parts to check. A hard link adds a second pair for its
  // target, which must not be reached through a symbolic link either.
  std::vector<std::pair<std::string, std::vector<std::string>>> landing;
  auto walked = walk(package, strip, [&](archive*, archive_entry* e, const auto& parts) -> std::optional<std::string> {
    if (!parts) return std::nullopt;
    const char* raw = archive_entry_pathname(e);
    landing.emplace_back(raw ? raw : "", *parts);
    if (archive_entry_symlink(e)) links.insert(joined(*parts));
    if (const char* hard = archive_entry_hardlink(e)) {
      bool bad = false;
      // Dereferencing is sound here because walk has already refused hard links whose target has
      // no landing parts.
      landing.emplace_back(raw ? raw : "", *landing_parts(hard, strip, bad));
    }
    return std::nullopt;
  });
  if (walked) return walked;
  for (const auto& [name, parts] : landing) {
    std::string prefix;
    // Only the folders above an entry are looked up, so a link does not refuse itself. For
    // "top/d/x" these are "top" and "top/d".
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += (i ? "/" : "") + parts[i];
      if (links.contains(prefix)) return refusal(name);
    }
  }
  return std::nullopt;
}

std::optional<std::string> unpack_package(const fs::path& package, const fs::path& target, int strip) {
  if (auto refused = check_package(package, strip)) return refused;
  std::unique_ptr<archive, int (*)(archive*)> disk(archive_write_disk_new(), archive_write_free);
  // The paths handed over are ours (the target plus checked names), so they
  // are absolute; the check above stands in for libarchive's own path rules.
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  archive_write_disk_set_standard_lookup(disk.get());
  auto write_error = [&] {
    const char* e = archive_error_string(disk.get());
    return "the package could not be unpacked: " + std::string(e ? e : "unknown error");
  };
  // The strip count must be the one given to the check, since the landing paths depend on it.
  return walk(package, strip, [&](archive* a, archive_entry* e, const auto& parts) -> std::optional<std::string> {
    if (!parts) return std::nullopt;
    const fs::path to = target / joined(*parts);
    archive_entry_set_pathname(e, to.c_str());
    // The target has to move along with the entry's name, or the link would be sought outside the
    // unpacked tree.
    if (const char* hard = archive_entry_hardlink(e)) {
      bool bad = false;
      const fs::path link = target / joined(*landing_parts(hard, strip, bad));
      archive_entry_set_hardlink(e, link.c_str());
    }
    if (archive_write_header(disk.get(), e) < ARCHIVE_WARN) return write_error();
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int r = archive_read_data_block(a, &buf, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return read_error(a);
      // The offset is passed on with each block, so gaps in a sparse file keep their place.
      if (archive_write_data_block(disk.get(), buf, size, offset) < ARCHIVE_WARN) return write_error();
    }
    if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) return write_error();
    return std::nullopt;
  });
}

}  // namespace quarvel::desktop
