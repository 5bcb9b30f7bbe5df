// update_download's work: one HTTP GET into the cache folder, progress as it
// arrives, the SHA-256 checked while writing. GTK-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace quarvel::desktop {

// The payload of update://progress: bytes written so far and the expected
// size, never less than `received`.
struct DownloadProgress {
  uint64_t received = 0;
  uint64_t total = 0;
};

inline constexpr size_t kDownloadReadSize = 65536;
inline constexpr std::chrono::milliseconds kProgressInterval{100};
inline constexpr std::string_view kFallbackDownloadName = "quarvel-update";

// Decides which reads are reported: at most one per interval while the
// expected size is known and not reached, every read otherwise.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::chrono::steady_clock::time_point start) : last_(start) {}
  // After a read; the progress to emit, if any.
  std::optional<DownloadProgress> on_read(uint64_t bytes, std::chrono::steady_clock::time_point now);
  void set_expected(uint64_t expected) { expected_ = expected; }
  uint64_t received() const { return received_; }

 private:
  std::chrono::steady_clock::time_point last_;
  uint64_t expected_ = 0;
  uint64_t received_ = 0;
};

// The Content-Length value as a u64 (one leading "+"); 0 when missing,
// malformed or too large.
uint64_t expected_size(std::string_view header_value);
// The part after the URL's last "/", the whole URL without one, the fixed
// name when nothing is left of an URL that had no name at all.
std::string download_name(std::string_view url);
// Same length and equal ignoring ASCII case; nothing is trimmed.
bool digest_matches(std::string_view expected, std::string_view actual);

struct DownloadRequest {
  std::string url;
  std::string sha256;
  std::filesystem::path cache_dir;
};

using ProgressSink = std::function<void(const DownloadProgress&)>;

// The verified file's path, or the failure text the page shows.
std::variant<std::filesystem::path, std::string> download_update(const DownloadRequest& request,
                                                                 const ProgressSink& progress,
                                                                 std::stop_token stop);

}  // namespace quarvel::desktop
