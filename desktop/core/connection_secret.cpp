/*
 * Reads the local server's secret from the data folder and builds the request target that carries
 * it. Every failed check gives an empty string, which secret_target turns into a plain "/".
 */
#include "desktop/core/connection_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvel::desktop {
namespace {

constexpr size_t kSecretChars = 64;

bool well_formed(std::string_view s) {
  if (s.size() != kSecretChars) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string read_connection_secret(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kSecretFileName;
  // O_NONBLOCK keeps the open from hanging on a FIFO before fstat can reject it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st{};
  std::string out;
  // Mode 0600 passes; 0640 leaves 040 under the mask and is refused. A trailing newline makes 65
  // bytes and fails too.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      st.st_size == static_cast<off_t>(kSecretChars)) {
    std::string text(kSecretChars, '\0');
    if (::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) && well_formed(text))
      out = std::move(text);
  }
  ::close(fd);
  return out;
}

std::string secret_target(std::string_view secret) {
  if (secret.empty()) return "/";
  return "/?secret=" + std::string(secret);
}

}  // namespace quarvel::desktop
