/*
 * Checks a file's type and first eight bytes on one open descriptor, then reads entries out of the
 * archive under output limits derived from their stored size. open_workspace_file yields either
 * the descriptor of a legacy file or an ArchiveReader, whose methods look an entry up afresh on
 * each call. An entry that is not found comes back as an empty optional in a successful Result,
 * while a failed read goes through damaged_entry, which logs the detail and returns the general
 * text.
 */
#include "project/archive/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/log.h"
#include "core/text.h"
#include "project/archive/archive_names.h"
#include "project/archive/trs_dump.h"

namespace quarvel::project {

std::string damaged_entry(std::string_view entry, std::string_view detail) {
  log_info("damaged workspace file: {}: {}", entry, detail);
  return std::string(kDamagedText);
}

std::string damaged_dump(size_t index, std::string_view detail) {
  return damaged_entry(capture_dump_name(index), detail);
}

std::optional<std::string> check_manifest_format(std::string_view format, uint64_t format_version) {
  // The format goes first so that a foreign manifest with version 9 is called no workspace file
  // rather than a newer one. Version 0 passes like version 1.
  if (format != "quarvel-workspace") return std::string(kNotWorkspaceText);
  if (format_version > 1) return std::string(kNewerVersionText);
  return std::nullopt;
}

bool ArchiveReader::has_entry(std::string_view name) const { return zip_.find(name) != nullptr; }

uint64_t ArchiveReader::declared_size(std::string_view name) const {
  const zip::EntryInfo* e = zip_.find(name);
  return e ? e->uncompressed_size : 0;
}

Result<std::optional<std::string>, std::string> ArchiveReader::read_text_entry(std::string_view name) const {
  const zip::EntryInfo* e = zip_.find(name);
  if (!e) return std::optional<std::string>{};
  auto reader = zip_.open_entry(*e);
  if (!reader) return std::optional<std::string>{};  // cannot be handed out: absent
  // Stored sizes of 100, 10,000 and 20,000 bytes give 1 MiB (the floor), 11,000,000 bytes, and
  // 22,000,000 bytes, which the next step cuts to 16 MiB. Capping the stored size before
  // multiplying keeps the product within 64 bits.
  const uint64_t allowed =
      std::max<uint64_t>(kJsonFloorBytes, std::min<uint64_t>(e->compressed_size, kJsonMaxBytes) * kJsonMaxExpansion);
  auto text = reader->read_all(static_cast<size_t>(std::min<uint64_t>(allowed, kJsonMaxBytes)));
  if (!text) return err(damaged_entry(name, text.error().message));
  if (!is_valid_utf8(*text)) return err(damaged_entry(name, "stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<TrsStoreRef>, std::string> ArchiveReader::read_dump_entry(std::string_view name) const {
  const zip::EntryInfo* e = zip_.find(name);
  if (!e) return std::optional<TrsStoreRef>{};
  auto reader = zip_.open_entry(*e);
  if (!reader) return std::optional<TrsStoreRef>{};
  // With the cap at 2^48, the largest ratio of 4096 gives 2^60, so the product below cannot wrap
  // around to a small limit.
  const uint64_t stored = std::min<uint64_t>(e->compressed_size, uint64_t{1} << 48);
  // Zip method 8 is deflate. At its ratio 1000 stored bytes give 512,000, which the floor lifts to
  // 4 MiB; 1 MiB stored allows 512 MiB.
  const uint64_t ratio = e->method == 8 ? kDeflateDumpMaxExpansion : kDumpMaxExpansion;
  reader->limit_output(std::max(kDumpFloorBytes, stored * ratio));
  auto store = TrsDump::read(*reader);
  if (!store) return err(damaged_entry(name, store.error().message));
  // Read on to the end of the entry (what follows the dump is ignored), so
  // its size and CRC-32 are checked too.
  uint8_t rest[4096];
  for (;;) {
    auto n = reader->read(rest);
    if (!n) return err(damaged_entry(name, n.error().message));
    if (*n == 0) break;
  }
  return std::optional<TrsStoreRef>(std::move(*store));
}

OwnedFile& OwnedFile::operator=(OwnedFile&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

OwnedFile::~OwnedFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenedFile, std::string> open_workspace_file(const std::filesystem::path& path) {
  // Not blocking on the open: a FIFO or a device would hold the job for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(std::error_code(errno, std::system_category()).message());
  struct stat st{};
  // The type is taken from the open descriptor, not the path, so it describes the very file that
  // is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(std::string(kNotRegularText));
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  uint8_t head[8];
  size_t got = 0;
  while (got < sizeof head) {
    // pread leaves the file offset at zero, so whoever takes the descriptor next starts at the
    // beginning. A five-byte file gives 5 here, then 0, and ends as too short.
    ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = std::error_code(errno, std::system_category()).message();
      ::close(fd);
      return err(std::move(text));
    }
    if (n == 0) {
      ::close(fd);
      return err(std::string(kEndOfDataText));
    }
    got += static_cast<size_t>(n);
  }
  if (std::memcmp(head, kLegacyMagic.data(), 8) == 0) return OpenedFile{true, std::nullopt, OwnedFile(fd)};
  auto zip = zip::Reader::open(fd);
  if (!zip) {
    // The signature of a zip local file header. It separates a broken archive, reported as
    // damaged, from a file of some other kind.
    static constexpr uint8_t kLocalSig[4] = {0x50, 0x4B, 0x03, 0x04};
    if (std::memcmp(head, kLocalSig, 4) == 0) return err(damaged_entry("archive", zip.error().message));
    return err(std::string(kNotWorkspaceText));
  }
  return OpenedFile{false, ArchiveReader(std::move(*zip)), OwnedFile()};
}

}  // namespace quarvel::project
