/*
 * Gathers small writes in a buffer and passes them on in order, while blocks of the buffer's size
 * or more skip it. position_ counts accepted bytes and flushed_ those the descriptor took, so
 * until a write fails the buffer holds the range from flushed_ to position_; rewrite relies on
 * this to split its work between file and buffer. Data still buffered reaches the file only
 * through flush, sync, close or a later write.
 */
#include "project/archive/file_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace quarvel {
namespace {

IoError last_error() { return IoError::from(std::error_code(errno, std::system_category())); }

Result<FileSink, IoError> open_with(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return err(last_error());
  return FileSink::adopt(fd);
}

}  // namespace

// position_ starts at 0 and rewrite uses it as a file offset, so the descriptor must stand at the
// start of its file.
FileSink FileSink::adopt(int fd) { return FileSink(fd); }

Result<FileSink, IoError> FileSink::create_new(const std::filesystem::path& path) {
  return open_with(path, O_CREAT | O_EXCL | O_NOFOLLOW);
}

Result<FileSink, IoError> FileSink::create_or_truncate(const std::filesystem::path& path) {
  return open_with(path, O_CREAT | O_TRUNC);
}

FileSink::FileSink(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

FileSink::FileSink(FileSink&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), position_(o.position_), flushed_(o.flushed_), buffer_(std::move(o.buffer_)) {}

FileSink& FileSink::operator=(FileSink&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    position_ = o.position_;
    flushed_ = o.flushed_;
    buffer_ = std::move(o.buffer_);
  }
  return *this;
}

FileSink::~FileSink() {
  // Closes without flushing and reports nothing; callers that need the buffered bytes call close()
  // first.
  if (fd_ >= 0) ::close(fd_);
}

Result<void, IoError> FileSink::write_all(const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    p += w;
    n -= static_cast<size_t>(w);
    flushed_ += static_cast<uint64_t>(w);
  }
  return {};
}

Result<void, IoError> FileSink::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return err(IoError{IoErrorKind::other, "the file is closed"});
  // Flushing first keeps the order: 8000 buffered bytes and 300 new ones make 8300, over 8192, so
  // the 8000 go out before the 300 are buffered.
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (auto r = flush(); !r) return r;
  }
  if (bytes.size() >= kBufferBytes) {
    if (auto r = write_all(bytes.data(), bytes.size()); !r) return r;
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  position_ += bytes.size();
  return {};
}

Result<void, IoError> FileSink::rewrite(uint64_t offset, std::span<const uint8_t> bytes) {
  if (fd_ < 0) return err(IoError{IoErrorKind::other, "the file is closed"});
  if (offset > position_ || bytes.size() > position_ - offset)
    return err(invalid_data_error("rewrite beyond the written bytes"));
  // The part already in the file.
  while (!bytes.empty() && offset < flushed_) {
    // A rewrite can cross the boundary: with flushed_ 100, offset 98 and 4 bytes, 2 go to the file
    // and 2 to the buffer's start.
    size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), flushed_ - offset));
    // pwrite leaves the descriptor's own offset alone, so later writes still append.
    ssize_t w = ::pwrite(fd_, bytes.data(), n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return err(last_error());
    }
    bytes = bytes.subspan(static_cast<size_t>(w));
    offset += static_cast<uint64_t>(w);
  }
  // The part still in the buffer.
  if (!bytes.empty()) std::memcpy(buffer_.data() + (offset - flushed_), bytes.data(), bytes.size());
  return {};
}

Result<void, IoError> FileSink::flush() {
  if (buffer_.empty()) return {};
  auto r = write_all(buffer_.data(), buffer_.size());
  // Cleared after a failure too: part may be in the file already, and another flush would write it
  // twice.
  buffer_.clear();
  return r;
}

Result<void, IoError> FileSink::sync() {
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_) != 0) return err(last_error());
  return {};
}

Result<void, IoError> FileSink::close() {
  if (fd_ < 0) return {};
  auto r = flush();
  int rc = ::close(std::exchange(fd_, -1));
  if (!r) return r;
  if (rc != 0) return err(last_error());
  return {};
}

Result<void, IoError> sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(last_error());
  int rc = ::fsync(fd);
  // errno is read before ::close can change it.
  IoError e = rc != 0 ? last_error() : IoError{};
  ::close(fd);
  if (rc != 0) return err(e);
  return {};
}

}  // namespace quarvel
