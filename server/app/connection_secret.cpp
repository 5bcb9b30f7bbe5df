/*
 * Keeps a random hex secret in a file of the data folder and tells whether a request target
 * carries it. A stored secret is used again when its file passes the checks of the reader;
 * otherwise a new one is made, written to a temporary file and renamed into place. The target
 * check touches no file and compares with the secret it is given.
 */
#include "app/connection_secret.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

namespace quarvel::app {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// Accepts just the form fresh_secret writes: the full length in lowercase hex digits.
bool well_formed(std::string_view s) {
  if (s.size() != kSecretChars) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<std::string, std::string> fresh_secret() {
  // Each byte becomes two characters, padded, so 10 gives "0a" and the length is fixed.
  std::array<unsigned char, kSecretChars / 2> bytes{};
  size_t got = 0;
  // One call may deliver fewer bytes than asked for or be interrupted by a signal.
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(errno_text(errno));
    }
    got += static_cast<size_t>(n);
  }
  std::string out;
  out.reserve(kSecretChars);
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop could spin without progress.
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_connection_secret(const fs::path& data_dir) {
  const fs::path path = data_dir / kSecretFileName;
  // O_NOFOLLOW refuses a symbolic link as the last path part; O_NONBLOCK keeps the open from
  // waiting if the name is a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> out;
  // Asked of the open descriptor, so the checks and the read concern the same file. Mode 0640 &
  // 077 leaves 040 and is refused; 0600 leaves 0.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size == static_cast<off_t>(kSecretChars)) {
    std::string text(kSecretChars, '\0');
    if (::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) && well_formed(text))
      out = std::move(text);
  }
  ::close(fd);
  return out;
}

Result<std::string, std::string> ensure_connection_secret(const fs::path& data_dir) {
  if (auto kept = read_connection_secret(data_dir)) return std::move(*kept);
  std::error_code ec;
  // The error is not looked at here: without the folder, opening the temporary file fails and is
  // reported.
  fs::create_directories(data_dir, ec);
  auto secret = fresh_secret();
  if (!secret) return secret;
  // Written whole under a name of its own, then put in place: a reader never
  // sees half a secret, and a link planted there is not followed.
  const fs::path path = data_dir / kSecretFileName;
  // The process id keeps two servers from sharing the name. A leftover of that name is removed
  // first, as O_EXCL fails on an existing file.
  const fs::path temp = data_dir / fmt::format("{}.{}.tmp", kSecretFileName, ::getpid());
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return err(fmt::format("{}: {}", temp.string(), errno_text(errno)));
  // The steps stop at the first failure, which leaves its errno; that is saved before close can
  // change it.
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, *secret) && ::fsync(fd) == 0;
  const int write_errno = errno;
  ::close(fd);
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = written ? errno : write_errno;
    ::unlink(temp.c_str());
    return err(fmt::format("{}: {}", path.string(), errno_text(e)));
  }
  return secret;
}

bool target_presents_secret(std::string_view target, std::string_view secret) {
  // Without this, a key with an empty value would match an empty secret, as no byte differs.
  if (secret.empty()) return false;
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = target.substr(q + 1);
  const size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  bool found = false;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != kSecretQueryKey) continue;
    const std::string_view given = pair.substr(eq + 1);
    if (given.size() != secret.size()) continue;
    // Differences are gathered over the whole length with no early exit, so the time does not tell
    // where the first one is.
    unsigned char diff = 0;
    for (size_t i = 0; i < given.size(); ++i)
      diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
    // A later pair with a wrong value does not undo a match.
    found = found || diff == 0;
  }
  return found;
}

}  // namespace quarvel::app
