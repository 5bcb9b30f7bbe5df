/*
 * Makes saves to one path take turns and looks after the temporary files they write. Inside the
 * process, hold_target enters the target's key in a set guarded by one mutex, and the end of the
 * TargetHold takes it out and wakes the waiters. Across processes, an flock on the temporary file
 * marks it as in use, so a sweep removes only matching links and regular files whose lock it can
 * take.
 */
#include "project/archive/save_target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace quarvel::project {
namespace fs = std::filesystem;
namespace {

constexpr size_t kUniqueDigits = 16;
constexpr std::string_view kSuffix = ".tmp";

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// The targets being saved in this process.
struct Busy {
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> keys;
};

Busy& busy() {
  static Busy b;
  return b;
}

// Different spellings of one path must yield one key, or their saves would not wait for each
// other: /a/./b and /a/b both give /a/b when no links are involved. The target need not exist yet.
std::string key_of(const fs::path& target) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) p = target.lexically_normal();
  return p.string();
}

bool is_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The unique part of "<x>.<16 hex>.tmp", or nothing.
bool has_unique_tail(std::string_view name, size_t* stem_size) {
  // The tail is 1 + 16 + 4 = 21 characters: "plan.0123456789abcdef.tmp" has 25, so its dot is at
  // 4. A name of 21 or fewer has no stem and is refused.
  const size_t tail = 1 + kUniqueDigits + kSuffix.size();
  if (name.size() <= tail || !name.ends_with(kSuffix)) return false;
  const size_t dot = name.size() - tail;
  if (name[dot] != '.' || !is_hex(name.substr(dot + 1, kUniqueDigits))) return false;
  *stem_size = dot;
  return true;
}

// Removes `path` when it is a link, or a regular file no save holds.
void remove_if_unheld(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  // O_NONBLOCK keeps this open from hanging should a FIFO have taken the name since lstat.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  // flock belongs to the open file, not the process, so a temporary file locked by a save here or
  // elsewhere refuses this lock and stays.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  ::close(fd);
}

void remove_matching(const fs::path& folder, const std::function<bool(std::string_view)>& match) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (match(name)) remove_if_unheld(it->path());
  }
}

}  // namespace

struct TargetHold::Key {
  std::string text;
};

TargetHold::TargetHold(std::unique_ptr<Key> key) : key_(std::move(key)) {}
TargetHold::TargetHold(TargetHold&&) noexcept = default;
TargetHold& TargetHold::operator=(TargetHold&& o) noexcept {
  if (this != &o) {
    // The old key leaves through a local's destructor, which frees the path and wakes waiters;
    // overwriting key_ directly would leave that path busy for good.
    TargetHold dropped(std::move(*this));
    key_ = std::move(o.key_);
  }
  return *this;
}

TargetHold::~TargetHold() {
  if (!key_) return;
  Busy& b = busy();
  {
    std::lock_guard lock(b.m);
    b.keys.erase(key_->text);
  }
  b.cv.notify_all();
}

Result<TargetHold, FileJobError> hold_target(const fs::path& target, const std::function<bool()>& cancelled) {
  auto key = std::make_unique<TargetHold::Key>(TargetHold::Key{key_of(target)});
  Busy& b = busy();
  std::unique_lock lock(b.m);
  while (b.keys.contains(key->text)) {
    // The timeout lets cancelled be asked about every 100 ms even when no hold ends.
    b.cv.wait_for(lock, std::chrono::milliseconds(100));
    if (cancelled) {
      // The callback runs without the mutex, so it cannot stall other saves or deadlock by ending
      // a hold; the loop then checks the key again.
      lock.unlock();
      const bool stop = cancelled();
      lock.lock();
      if (stop) return err(FileJobError::cancelled());
    }
  }
  b.keys.insert(key->text);
  return TargetHold(std::move(key));
}

std::optional<std::string> unsavable_target(const fs::path& target) {
  if (!target.is_absolute()) return std::string("the save path must be absolute");
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::string("the save path is a folder");
  if (!target.has_filename()) return std::string("the save path is a folder");
  // A file nobody may write was made so to be kept: a save does not replace it.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
    return std::string("the file is read-only: save under another name, or make it writable first");
  return std::nullopt;
}

Result<TemporaryFile, FileJobError> create_temporary(const fs::path& target) {
  std::random_device seed;
  std::mt19937_64 rng((uint64_t{seed()} << 32) ^ seed() ^ static_cast<uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path p = target;
    // += extends the last component, where /= would go into a subfolder, and zero padding keeps 16
    // digits for small values, as has_unique_tail expects.
    p += fmt::format(".{:016x}{}", rng(), kSuffix);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return err(FileJobError::failed(errno_text(errno)));
    }
    // Held while written: a leftover sweep elsewhere leaves it alone.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // The file that replaces the target keeps the target's permissions
    // (a private 0600 file stays private).
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      (void)::fchmod(fd, st.st_mode & 07777);
    return TemporaryFile{std::move(p), FileSink::adopt(fd)};
  }
  return err(FileJobError::failed("cannot create a temporary file beside the target"));
}

bool is_temporary_name(std::string_view name, std::string_view target_name) {
  if (target_name.empty() || !name.starts_with(target_name)) return false;
  const std::string_view rest = name.substr(target_name.size());
  if (rest == kSuffix) return true;
  size_t stem = 0;
  // The stem must match in full: plan.old.0123456789abcdef.tmp has a stem of 8, so it is not a
  // leftover of plan, whose length is 4.
  return has_unique_tail(name, &stem) && stem == target_name.size();
}

void remove_leftovers_of(const fs::path& target) {
  const std::string target_name = target.filename().string();
  remove_matching(target.parent_path(), [&](std::string_view name) { return is_temporary_name(name, target_name); });
}

void remove_leftover_temporaries(const fs::path& folder) {
  remove_matching(folder, [](std::string_view name) {
    size_t stem = 0;
    return has_unique_tail(name, &stem) && stem > 0;
  });
}

}  // namespace quarvel::project
