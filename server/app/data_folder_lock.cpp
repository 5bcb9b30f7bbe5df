/*
 * Lets one server at a time use a data folder, through an exclusive flock on a file inside it. The
 * lock alone decides; the process id in the file only serves the message of a server that is
 * refused. hold_data_folder reports a held folder, with that id if readable, or the system's error
 * text, and data_folder_held_text words the first case.
 */
#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace quarvel::app {
namespace {

std::optional<long> read_pid(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  // The file is empty while a new holder has the lock but has not yet written its id.
  if (n <= 0) return std::nullopt;
  long pid = 0;
  auto [p, ec] = std::from_chars(buf, buf + n, pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

Result<void, DataFolderLockError> hold_data_folder(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return err(DataFolderLockError{DataFolderLockError::Kind::unusable, {}, ec.message()});
  const auto path = data_dir / kServerLockFile;
  // Close-on-exec: a program the server starts must not keep the lock after it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(DataFolderLockError{DataFolderLockError::Kind::unusable, {}, std::strerror(errno)});
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved at once, since reading the id and closing the file can change errno.
    const int e = errno;
    DataFolderLockError out;
    if (e == EWOULDBLOCK) {
      out.kind = DataFolderLockError::Kind::held;
      out.held.holder_pid = read_pid(fd);
    } else {
      out.message = std::strerror(e);
    }
    ::close(fd);
    return err(std::move(out));
  }
  // Who holds it, for the refusal of the next one. The descriptor stays open
  // (and the lock held) until the process ends.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, so a shorter id leaves no old digits behind it. A failure is ignored because
  // the lock is already held.
  if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return {};
}

std::string data_folder_held_text(const std::filesystem::path& data_dir, const DataFolderHeld& held) {
  if (held.holder_pid)
    return fmt::format("another Quarvel server (process {}) uses the data folder {}", *held.holder_pid,
                       data_dir.string());
  return fmt::format("another Quarvel server uses the data folder {}", data_dir.string());
}

}  // namespace quarvel::app
