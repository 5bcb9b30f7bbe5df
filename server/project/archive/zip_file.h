// The archive file the zip reader and its entry readers share: reads at
// an offset, so any number of entries may be open at once.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include "core/io_error.h"
#include "core/result.h"
#include "project/archive/byte_stream.h"

namespace quarvel::zip {

inline IoError last_error() { return IoError::from(std::error_code(errno, std::system_category())); }

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  Result<uint64_t, IoError> size() const {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return err(last_error());
    return static_cast<uint64_t>(st.st_size);
  }
  // Up to out.size() bytes at `offset`; fewer only at the end of the file.
  Result<size_t, IoError> read_at(uint64_t offset, std::span<uint8_t> out) const {
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(last_error());
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }
  Result<void, IoError> read_exact_at(uint64_t offset, std::span<uint8_t> out) const {
    auto n = read_at(offset, out);
    if (!n) return err(n.error());
    if (*n != out.size()) return err(IoError{IoErrorKind::other, kEndOfDataText});
    return {};
  }

 private:
  int fd_;
};

}  // namespace quarvel::zip
