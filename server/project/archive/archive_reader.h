// Opening a workspace file and reading its entries.
//
// `open_workspace_file` takes the first steps every open and load share:
// the file is opened, its first eight bytes tell an older file (handed to
// the legacy import by the caller) from a zip archive, and the archive's
// directory is read. Its refusals are the sentences the user sees; the
// detail of a damaged file goes to the server log as "damaged workspace
// file: <entry>: <detail>".
//
// Entries are looked up by name only; a name never becomes a path. An entry
// that is not listed, or whose local header or method is unusable, is
// absent; one that is present but cannot be read is damaged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "trs/trs_store.h"
#include "project/archive/zip_reader.h"

namespace quarvel::project {

inline constexpr std::string_view kNotWorkspaceText = "This is not a Quarvel workspace file.";
inline constexpr std::string_view kNotRegularText = "This is not a regular file.";
inline constexpr std::string_view kNewerVersionText =
    "This workspace was written by a newer version of Quarvel, which this version cannot open.";
inline constexpr std::string_view kDamagedText = "This file seems damaged and cannot be opened.";
inline constexpr std::string_view kLegacyMagic = "ZURIZUZ5";

// A JSON entry may expand at most this much over its stored size (deflate
// cannot exceed about 1032:1), but always to kJsonFloorBytes.
inline constexpr uint64_t kJsonMaxExpansion = 1100;
inline constexpr size_t kJsonFloorBytes = size_t{1} << 20;
// And never beyond this: twice the page state a file may restore, and more
// than any message that the page may send holds.
inline constexpr size_t kJsonMaxBytes = size_t{16} << 20;
// A dump's chunk records break up every run at least every few hundred
// bytes, so our dumps stay far below these ratios. Deflate never reaches
// more than about 1032:1, so its bound must lie below that to mean anything.
inline constexpr uint64_t kDumpMaxExpansion = 4096;
inline constexpr uint64_t kDeflateDumpMaxExpansion = 512;
inline constexpr uint64_t kDumpFloorBytes = uint64_t{4} << 20;

// Logs "damaged workspace file: <entry>: <detail>" and returns kDamagedText.
std::string damaged_entry(std::string_view entry, std::string_view detail);
// The same for the dump of capture channel `index`.
std::string damaged_dump(size_t index, std::string_view detail);

// The manifest's format check: none when the file is ours to read, else the
// user text. The format is compared first, byte for byte.
std::optional<std::string> check_manifest_format(std::string_view format, uint64_t format_version);

class ArchiveReader {
 public:
  explicit ArchiveReader(zip::Reader zip) : zip_(std::move(zip)) {}

  bool has_entry(std::string_view name) const;
  // The size the entry declares it expands to (0 when absent); reading it
  // never yields more.
  uint64_t declared_size(std::string_view name) const;
  // The entry as UTF-8 text: none when absent, the damaged text (logged)
  // when it cannot be read or is not UTF-8.
  Result<std::optional<std::string>, std::string> read_text_entry(std::string_view name) const;
  // A transition dump: none when absent, the damaged text (logged with the
  // entry name) when it is not a valid dump.
  Result<std::optional<TrsStoreRef>, std::string> read_dump_entry(std::string_view name) const;

  const zip::Reader& zip() const { return zip_; }

 private:
  zip::Reader zip_;
};

// An open file descriptor with one owner.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(int fd) : fd_(fd) {}
  OwnedFile(OwnedFile&& o) noexcept : fd_(o.release()) {}
  OwnedFile& operator=(OwnedFile&& o) noexcept;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct OpenedFile {
  // The file is of an earlier major version: hand it to the legacy import,
  // open as it is, so the file read is the file checked.
  bool legacy = false;
  std::optional<ArchiveReader> archive;
  OwnedFile legacy_file;
};

// Open and load, steps 1 to 4: the I/O error's text when the file cannot be
// opened or has fewer than eight bytes, kNotWorkspaceText for anything that
// is not a zip archive, kDamagedText (logged as "archive") for a file that
// begins like one but cannot be opened as one.
Result<OpenedFile, std::string> open_workspace_file(const std::filesystem::path& path);

}  // namespace quarvel::project
