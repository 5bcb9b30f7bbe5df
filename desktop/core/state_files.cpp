/*
 * Keeps short texts such as the server port in single files and stores crash records the same way.
 * Both writers end in replace_file(), which fills a temporary file and renames it over the target.
 * Reads try the given name, then the older one, and trim the result, which read_server_port()
 * hands to parse_port(). A failure shows up only as an empty text, the default port or an
 * unwritten file.
 */
#include "desktop/core/state_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "desktop/core/data_dir.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool write_all(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; done < text.size() && ok;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A short write advances by n and the loop sends the rest; EINTR retries from the same offset.
    if (n >= 0) done += static_cast<size_t>(n);
    else if (errno != EINTR) ok = false;
  }
  // Synced before the caller renames it, so the final name does not come to stand for unwritten
  // data.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Written under a temporary name and renamed, so a reader sees the old or
// the new text, never half of one.
void replace_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return;
  // The process id separates programs and the counter separates calls, so two writers of one path
  // do not share a temporary file.
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  temp += '.';
  temp += std::to_string(::getpid());
  temp += '.';
  temp += std::to_string(counter.fetch_add(1));
  temp += ".tmp";
  if (!write_all(temp, text)) {
    fs::remove(temp, ec);
    return;
  }
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace

std::string read_state_file(const fs::path& dir, std::string_view name) {
  auto text = read_text(dir / std::string(name));
  // A readable but blank file counts as found and hides the older name.
  if (!text) {
    std::string legacy(name);
    if (auto at = legacy.find("server-"); at != std::string::npos) legacy.replace(at, 7, "daemon-");
    text = read_text(dir / legacy);
  }
  if (!text) return {};
  return std::string(trim(*text));
}

void write_state_file(const fs::path& dir, std::string_view name, std::string_view text) {
  replace_file(dir / std::string(name), text);
}

std::optional<uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // 65536 parses but fails the range check; 99999999999 overflows uint32_t and is caught through
  // ec.
  if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

uint16_t read_server_port(const fs::path& dir) {
  return parse_port(read_state_file(dir, "server-port")).value_or(kDefaultServerPort);
}

void write_crash_record(const fs::path& data_dir, std::string_view text, int64_t unix_ms) {
  const fs::path logs = data_dir / "logs";
  std::error_code ec;
  fs::create_directories(logs, ec);
  if (ec) return;
  // A time before 1970 is filed as 0, and a second record for the same millisecond replaces the
  // first.
  replace_file(logs / (std::to_string(unix_ms < 0 ? 0 : unix_ms) + ".crashraw"), text);
}

}  // namespace quarvel::desktop
