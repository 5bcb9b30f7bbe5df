/*
 * Fetches one file over HTTP into a cache folder and returns its path only when its SHA-256
 * matches the expected digest, otherwise a failure text. curl drives the work through callbacks:
 * header lines set the status, the expected size and the moment the file opens, then body chunks
 * are hashed, written and reported through a throttle. The callbacks share one Transfer on the
 * caller's stack. File errors are kept there, because curl itself only learns that a callback
 * refused.
 */
#include "desktop/updater/download.h"

#include <curl/curl.h>
#include <string.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "desktop/updater/sha256.h"
#include "desktop/updater/text.h"

namespace quarvel::desktop {
namespace fs = std::filesystem;

// An expected size of 0 counts as reached at once, which is why unknown sizes report every read.
// With 15 expected and 20 received, the total is raised to 20.
std::optional<DownloadProgress> ProgressThrottle::on_read(uint64_t bytes, std::chrono::steady_clock::time_point now) {
  received_ += bytes;
  const bool reached = received_ >= expected_;
  if (now - last_ < kProgressInterval && !reached) return std::nullopt;
  last_ = now;
  return DownloadProgress{received_, std::max(expected_, received_)};
}

uint64_t expected_size(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  // std::from_chars accepts no plus sign, so one is removed here. "++5" still has one left and
  // yields 0.
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return 0;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return 0;
  return n;
}

std::string download_name(std::string_view url) {
  const auto slash = url.rfind('/');
  if (slash == std::string_view::npos) return url.empty() ? std::string(kFallbackDownloadName) : std::string(url);
  return std::string(url.substr(slash + 1));
}

bool digest_matches(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < expected.size(); ++i)
    if (lower(expected[i]) != lower(actual[i])) return false;
  return true;
}

namespace {

std::string system_error(int err) { return strerror(err); }

struct Transfer {
  const ProgressSink* progress = nullptr;
  std::stop_token stop;
  fs::path file;
  FILE* out = nullptr;
  int status = 0;
  uint64_t content_length = 0;
  bool in_body = false;
  std::optional<std::string> local_error;  // the file side failed
  Sha256 digest;
  ProgressThrottle throttle{std::chrono::steady_clock::now()};

  // Closes the file on every early return, which also flushes bytes still in the stdio buffer.
  ~Transfer() {
    if (out) std::fclose(out);
  }

  bool open_file() {
    out = std::fopen(file.c_str(), "wb");
    if (!out) local_error = system_error(errno);
    return out != nullptr;
  }
};

// curl passes one header line per call and treats a return value other than size * n as an error
// that ends the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new reply (after a redirect or an interim answer): its own headers count.
    t.content_length = 0;
    const auto sp = line.find(' ');
    t.status = 0;
    if (sp != std::string_view::npos) std::from_chars(line.data() + sp + 1, line.data() + line.size(), t.status);
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    // The blank line ends a reply's headers. Only a 2xx reply opens the file here, so a followed
    // redirect creates none, while an empty body still gets its file. in_body keeps a second blank
    // line from reopening, and so truncating, the file.
    if (t.status >= 200 && t.status < 300 && !t.in_body) {
      t.in_body = true;
      t.throttle.set_expected(t.content_length);
      if (!t.open_file()) return 0;
    }
    return size * n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "content-length") t.content_length = expected_size(line.substr(colon + 1));
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (!t.out && !t.open_file()) return CURL_WRITEFUNC_ERROR;
  t.digest.add(data, bytes);
  if (std::fwrite(data, 1, bytes, t.out) != bytes) {
    t.local_error = system_error(errno);
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto p = t.throttle.on_read(bytes, std::chrono::steady_clock::now())) (*t.progress)(*p);
  return bytes;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK. curl also calls this while no
// data arrives, so a stop request is noticed on a quiet connection.
int on_xfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::variant<fs::path, std::string> download_update(const DownloadRequest& req, const ProgressSink& progress,
                                                    std::stop_token stop) {
  std::error_code ec;
  fs::create_directories(req.cache_dir, ec);
  if (ec) return ec.message();

  const std::string name = download_name(req.url);
  // A name of dots would stand for a folder, not a file in the cache folder.
  if (name == "." || name == "..") return std::string("the download's name cannot be used as a file name: ") + name;

  global_init();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "could not reach " + req.url + ": the HTTP client could not be set up";
  Transfer t;
  t.progress = &progress;
  t.stop = stop;
  t.file = req.cache_dir / name;

  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadReadSize));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A stalled connection ends the download instead of hanging the dialog.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_xfer);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  // Checked first: after a failed open or write curl reports only a general write error, while
  // this text gives the system's reason.
  if (t.local_error) return *t.local_error;
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return std::string("the download was cancelled");
  if (rc != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(rc);
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long code = 0;
      char* at = nullptr;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &at);
      why = std::string(at ? at : req.url.c_str()) + " answered with HTTP status " + std::to_string(code);
    }
    if (t.in_body) return "the download stopped: " + why;
    return "could not reach " + req.url + ": " + why;
  }
  if (!t.out && !t.open_file()) return *t.local_error;
  const bool flushed = std::fflush(t.out) == 0;
  // errno is saved at once because fclose may overwrite it. The stream is gone even when fclose
  // fails, so out is cleared to keep the destructor from closing it again.
  const int flush_err = errno;
  const bool closed = std::fclose(t.out) == 0;
  const int close_err = errno;
  t.out = nullptr;
  if (!flushed) return system_error(flush_err);
  if (!closed) return system_error(close_err);

  // An empty body has no reads, so this may be the only event. It is sent before the digest check:
  // full progress does not mean the file was accepted.
  const uint64_t received = t.throttle.received();
  progress(DownloadProgress{received, received});

  const std::string digest = t.digest.hex();
  if (!digest_matches(req.sha256, digest)) {
    // Only a mismatch removes the file. A cancelled or broken transfer leaves its partial file,
    // which the next download of that name overwrites.
    fs::remove(t.file, ec);
    return "the download does not match what the manifest describes (expected " + req.sha256 + ", got " + digest +
           "); nothing was installed";
  }
  return t.file;
}

}  // namespace quarvel::desktop
