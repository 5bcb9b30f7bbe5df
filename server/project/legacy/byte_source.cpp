#include "project/legacy/byte_source.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvel::legacy {

Result<size_t, std::string> MemorySource::read_at(uint64_t pos, std::span<uint8_t> out) {
  if (pos >= bytes_.size()) return size_t{0};
  const size_t n = std::min<uint64_t>(out.size(), bytes_.size() - pos);
  std::memcpy(out.data(), bytes_.data() + pos, n);
  return n;
}

namespace {
std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }
}  // namespace

Result<std::unique_ptr<FileSource>, std::string> FileSource::open(const std::filesystem::path& path) {
  // Not blocking on the open: a FIFO put in its place would hold the job.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(errno_text(errno));
  return adopt(fd);
}

Result<std::unique_ptr<FileSource>, std::string> FileSource::adopt(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(errno_text(e));
  }
  // Only a regular file has a size the reader can bound its reads by.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(std::string("not a regular file"));
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

Result<size_t, std::string> FileSource::read_at(uint64_t pos, std::span<uint8_t> out) {
  if (pos >= size_) return size_t{0};
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(pos));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return err(errno_text(errno));
  }
}

}  // namespace quarvel::legacy
