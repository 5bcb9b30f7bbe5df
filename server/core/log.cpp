#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace quarvel {
namespace {

using Clock = std::chrono::system_clock;

constexpr size_t kQueueBytes = size_t{16} << 20;
constexpr auto kFlushLimit = std::chrono::seconds(5);

struct LogFile {
  std::filesystem::path path;
  std::filesystem::path prev_path;
  uint64_t max_bytes = kLogFileMaxBytes;
  std::mutex lock;    // over a write and the rotation before it
  int fd = -1;        // replaced by a rotation
  uint64_t size = 0;  // bytes in the current file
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

int open_file(const std::filesystem::path& path, int extra_flags) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extra_flags, 0644);
}

// Moves the log to the previous log's name and starts a new one. When no
// new file can be had the old one is kept (and written beyond its bound)
// rather than lose lines.
void rotate(LogFile& file) {
  std::error_code ec;
  std::filesystem::rename(file.path, file.prev_path, ec);
  if (ec) return;
  const int fd = open_file(file.path, O_TRUNC);
  if (fd < 0) return;
  ::close(file.fd);
  file.fd = fd;
  file.size = 0;
}

// Appends whole lines to the log file; the line that would take it past
// its bound goes to a new one.
void write_file(LogFile& file, std::string_view text) {
  std::lock_guard g(file.lock);
  while (!text.empty()) {
    const uint64_t room = file.size < file.max_bytes ? file.max_bytes - file.size : 0;
    size_t take = text.size();
    if (take > room) {
      const size_t end = room > 0 ? text.rfind('\n', room - 1) : std::string_view::npos;
      if (end != std::string_view::npos) {
        take = end + 1;
      } else if (file.size > 0) {
        rotate(file);
        if (file.size == 0) continue;
      } else {
        const size_t line_end = text.find('\n');  // one line longer than the bound goes whole
        take = line_end == std::string_view::npos ? text.size() : line_end + 1;
      }
    }
    write_all(file.fd, text.data(), take);
    file.size += take;
    text.remove_prefix(take);
    if (!text.empty() && file.size >= file.max_bytes) rotate(file);
  }
}

struct Entry {
  bool to_stdout = false;
  LogFile* file = nullptr;  // as it was when the line was logged
  Clock::time_point at;
  uint64_t dropped_before = 0;  // lines dropped just before this one
  std::string message;
};

// "HH:MM:SS.mmm" in local time; the local time of a second is worked out once.
class TimeText {
 public:
  void append(std::string& out, Clock::time_point at) {
    using namespace std::chrono;
    const std::time_t t = Clock::to_time_t(at);
    if (t != second_) {
      std::tm tm{};
      localtime_r(&t, &tm);
      std::snprintf(head_, sizeof head_, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
      second_ = t;
    }
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000;
    if (ms < 0) ms += 1000;
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%03d", static_cast<int>(ms));
    out += head_;
    out += tail;
  }

 private:
  std::time_t second_ = -1;
  char head_[16] = {};
};

// Writes a batch of lines with as few writes as keep them in order.
class BatchWriter {
 public:
  void put(const Entry& e) {
    if (e.dropped_before > 0) {
      const std::string note = fmt::format("log: {} line(s) dropped, the console or the log file fell behind",
                                           e.dropped_before);
      put_line(false, e.file, e.at, note);
    }
    put_line(e.to_stdout, e.file, e.at, e.message);
  }

  void finish() { emit_console(); }

 private:
  void put_line(bool to_stdout, LogFile* file, Clock::time_point at, std::string_view message) {
    std::FILE* stream = to_stdout ? stdout : stderr;
    if (stream != console_stream_) emit_console();
    console_stream_ = stream;
    console_.append(message);
    console_ += '\n';
    if (file) {
      if (file != file_) emit_file();
      file_ = file;
      time_.append(file_text_, at);
      file_text_ += ' ';
      file_text_.append(message);
      file_text_ += '\n';
    }
    if (console_.size() > kChunk) emit_console();
    if (file_text_.size() > kChunk) emit_file();
  }

  // The file goes first: whoever sees a line on the console finds it in
  // the file too.
  void emit_console() {
    emit_file();
    if (!console_.empty() && console_stream_) {
      std::fwrite(console_.data(), 1, console_.size(), console_stream_);
      std::fflush(console_stream_);
    }
    console_.clear();
  }
  void emit_file() {
    // Unbuffered: the bytes reach the OS at once and survive an abrupt end.
    if (!file_text_.empty() && file_) write_file(*file_, file_text_);
    file_text_.clear();
  }

  static constexpr size_t kChunk = size_t{1} << 20;
  std::FILE* console_stream_ = nullptr;
  std::string console_;
  LogFile* file_ = nullptr;
  std::string file_text_;
  TimeText time_;
};

class Logger {
 public:
  // Never destroyed: lines may be logged until the process's very end, by
  // static destructors too. Its thread is ended and joined by shutdown().
  static Logger& get() {
    static Logger* logger = new Logger;
    return *logger;
  }

  void push(bool to_stdout, std::string_view message) {
    Entry e{to_stdout, g_file.load(std::memory_order_acquire), Clock::now(), 0, bounded_log_line(message)};
    bool queued = false;
    bool wake = false;
    {
      std::lock_guard g(lock_);
      if (running_) {
        queued = true;
        const size_t size = e.message.size();
        if (queue_.size() >= kLogQueueLines || (!queue_.empty() && bytes_ + size > kQueueBytes)) {
          ++dropped_;
          return;
        }
        e.dropped_before = std::exchange(dropped_, 0);
        bytes_ += size;
        queue_.push_back(std::move(e));
        ++pushed_;
        wake = writer_waiting_;
      }
    }
    if (!queued) write_now(e);
    else if (wake) wake_.notify_one();
  }

  bool flush() {
    std::unique_lock g(lock_);
    const uint64_t target = pushed_;
    return written_cv_.wait_for(g, kFlushLimit, [&] { return written_ >= target || !running_; });
  }

  // Writes what is queued, then ends the thread and joins it; later lines
  // are written by their callers at once. A console that takes nothing
  // keeps the thread in its write: then it is left behind, not waited for.
  void shutdown() {
    std::lock_guard once(shutdown_lock_);
    const bool flushed = flush();
    {
      std::lock_guard g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (flushed && writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
  }

 private:
  Logger() {
    running_ = true;  // before the thread runs: it reads the flag
    try {
      writer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      running_ = false;  // no thread to be had: every line is written at once
    }
    // Lines still queued when the process ends normally are written first.
    std::atexit([] { Logger::get().shutdown(); });
  }

  void write_now(const Entry& e) {
    std::lock_guard g(direct_lock_);
    BatchWriter w;
    w.put(e);
    w.finish();
  }

  void run() {
    for (;;) {
      std::deque<Entry> batch;
      {
        std::unique_lock g(lock_);
        writer_waiting_ = true;
        wake_.wait(g, [&] { return !queue_.empty() || stop_; });
        writer_waiting_ = false;
        if (queue_.empty()) {
          // Stopping with everything written: callers write for themselves from here.
          running_ = false;
          written_cv_.notify_all();
          return;
        }
        batch.swap(queue_);
        bytes_ = 0;
      }
      try {
        BatchWriter w;
        for (const Entry& e : batch) w.put(e);
        w.finish();
      } catch (...) {
        // Out of memory while writing: these lines are lost, the logger goes on.
      }
      {
        std::lock_guard g(lock_);
        written_ += batch.size();
      }
      written_cv_.notify_all();
    }
  }

  std::mutex shutdown_lock_;
  std::thread writer_;       // started in the constructor, joined by shutdown
  std::mutex direct_lock_;   // lines written by their callers

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  bool running_ = false;     // the thread takes lines
  bool stop_ = false;
  std::deque<Entry> queue_;
  size_t bytes_ = 0;
  uint64_t pushed_ = 0;
  uint64_t written_ = 0;
  uint64_t dropped_ = 0;
  bool writer_waiting_ = false;
};

}  // namespace

std::string bounded_log_line(std::string_view message) {
  if (message.size() <= kMaxLogLineBytes) return std::string(message);
  size_t n = kMaxLogLineBytes;
  while (n > 0 && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;  // not inside a character
  std::string out(message.substr(0, n));
  out += fmt::format(" … ({} bytes cut)", message.size() - n);
  return out;
}

void log_line(bool to_stdout, std::string_view message) {
  try {
    Logger::get().push(to_stdout, message);
  } catch (...) {
    // Out of memory for the line: logging never fails a caller.
  }
}

bool flush_log() { return Logger::get().flush(); }

void shutdown_log() { Logger::get().shutdown(); }

Result<std::filesystem::path, std::error_code> open_log(const std::filesystem::path& folder, uint64_t max_bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec);
  auto path = folder / "quarvel.log";
  auto prev = folder / "quarvel.prev.log";
  std::filesystem::rename(path, prev, ec);  // failure is fine
  int fd = open_file(path, 0);
  if (fd < 0) return err(std::error_code(errno, std::generic_category()));
  auto* file = new LogFile;
  file->path = path;
  file->prev_path = prev;
  file->max_bytes = max_bytes;
  file->fd = fd;
  // An old log still in use (the rename failed) is appended to.
  if (struct stat st{}; ::fstat(fd, &st) == 0) file->size = static_cast<uint64_t>(st.st_size);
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
