// Any file a user may open: the zip directory, every entry through its
// decompressor, and the transition dumps must end with a value or an
// error, never with a crash, a leak, undefined behaviour or an allocation
// that a few bytes asked for.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "project/archive/archive_reader.h"
#include "project/archive/trs_dump.h"
#include "project/archive/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel;
  // The bytes as a dump on their own.
  MemorySource src({data, size});
  (void)TrsDump::read(src);

  // The bytes as an archive file.
  int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t at = 0; at < size;) {
    ssize_t n = ::write(fd, data + at, size - at);
    if (n <= 0) {
      ::close(fd);
      return 0;
    }
    at += static_cast<size_t>(n);
  }
  auto zip = zip::Reader::open(fd);
  if (!zip) return 0;
  project::ArchiveReader archive(std::move(*zip));
  for (const auto& e : archive.zip().entries()) {
    if (!zip::is_safe_entry_name(e.name)) __builtin_trap();
    if (e.name.ends_with(".bin")) (void)archive.read_dump_entry(e.name);
    else (void)archive.read_text_entry(e.name);
  }
  return 0;
}
