#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace quarvel {
namespace {

struct LogFile {
  std::filesystem::path path;
  int fd = -1;
};

std::mutex g_file_lock;
std::atomic<LogFile*> g_file{nullptr};  // set at most once, never freed

void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

std::string local_time_text() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms));
  return buf;
}

}  // namespace

void log_line(bool to_stdout, std::string_view message) {
  {
    std::string line(message);
    line += '\n';
    // One fwrite per line keeps lines whole on the console without our lock.
    std::FILE* out = to_stdout ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }
  LogFile* file = g_file.load(std::memory_order_acquire);
  if (!file) return;
  std::lock_guard lock(g_file_lock);
  std::string line = local_time_text();
  line += ' ';
  line.append(message);
  line += '\n';
  // Unbuffered: the bytes reach the OS at once and survive an abrupt end.
  write_all(file->fd, line.data(), line.size());
}

Result<std::filesystem::path, std::error_code> open_log(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec);
  auto path = folder / "quarvel.log";
  std::filesystem::rename(path, folder / "quarvel.prev.log", ec);  // failure is fine
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return err(std::error_code(errno, std::generic_category()));
  auto* file = new LogFile{path, fd};
  LogFile* expected = nullptr;
  std::lock_guard lock(g_file_lock);
  if (!g_file.compare_exchange_strong(expected, file, std::memory_order_acq_rel)) {
    ::close(fd);
    delete file;
  }
  return path;
}

std::filesystem::path log_path() {
  LogFile* file = g_file.load(std::memory_order_acquire);
  return file ? file->path : std::filesystem::path{};
}

}  // namespace quarvel
