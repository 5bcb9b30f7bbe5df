/*
 * Decides where data, logs, autosaves and scripts live, and stores the user's choice of scripts
 * folder. The functions in folder_rules work from the inputs passed to them, while the outer
 * functions gather those inputs from the environment and the platform. The data folder is settled
 * first, since the logs, the autosaves and the scripts setting all hang off it.
 */
#include "core/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "core/text.h"
#include "core/utf8_lossy.h"
#include "platform/known_folders.h"
#include "platform/process.h"

namespace quarvel {
namespace fs = std::filesystem;

std::optional<std::string> env_value(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  std::string_view s(v);
  // A blank or badly encoded value counts as unset. Otherwise the value is returned as it was,
  // with outer spaces kept.
  if (!is_valid_utf8(s) || trim(s).empty()) return std::nullopt;
  return std::string(s);
}

namespace folder_rules {
namespace {

std::error_code last_os_error() { return {errno, std::generic_category()}; }

// Writes `text` to a new file at `path` and makes it durable before it is
// renamed into place.
Result<void, std::error_code> write_whole_file(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return err(last_os_error());
  std::error_code failure;
  for (size_t done = 0; done < text.size() && !failure;) {
    // A write may take only part of the text, so the loop goes on from `done`. An interrupted call
    // leaves `failure` unset and is simply tried again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n >= 0) done += static_cast<size_t>(n);
    else if (errno != EINTR) failure = last_os_error();
  }
  if (!failure && ::fsync(fd) != 0) failure = last_os_error();
  // The descriptor is closed on every path, but a close error is kept only when nothing failed
  // earlier.
  if (::close(fd) != 0 && !failure) failure = last_os_error();
  if (failure) return err(failure);
  return {};
}

}  // namespace

fs::path default_data_dir(const std::optional<fs::path>& local_app_data) {
  return local_app_data.value_or(fs::path(".")) / "Morvane" / "Quarvel-v6";
}

fs::path data_dir(const DataDirInputs& in) {
  if (in.env_data_dir) return fs::path(*in.env_data_dir);
  if (in.executable) {
    auto folder = in.executable->parent_path();
    // With an error code the check does not throw; a failed lookup just means not portable.
    std::error_code ec;
    if (fs::is_regular_file(folder / "portable.txt", ec)) return folder / "data";
  }
  return default_data_dir(in.local_app_data);
}

fs::path scripts_dir(const ScriptsDirInputs& in) {
  if (in.env_scripts_dir) return fs::path(*in.env_scripts_dir);
  if (in.setting) return *in.setting;
  // A data folder other than the default keeps its scripts inside it, so a portable copy carries
  // them along. The comparison is on the path as written, without looking at the disk.
  if (in.data_dir != default_data_dir(in.local_app_data)) return in.data_dir / "scripts-library-v3";
  return in.local_app_data.value_or(fs::path(".")) / "Morvane" / "Quarvel" / "scripts-library-v3";
}

std::optional<fs::path> read_scripts_dir_setting(const fs::path& data_dir) {
  std::ifstream in(data_dir / "scripts-dir", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  auto t = trim(text);
  if (t.empty()) return std::nullopt;
  return fs::path(std::string(t));
}

Result<void, std::error_code> write_scripts_dir_setting(const fs::path& data_dir,
                                                        const std::optional<fs::path>& folder) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return err(ec);
  // No folder is stored as an empty file, which the reader takes as no setting.
  const std::string text = folder ? utf8_lossy(folder->native()) : std::string();
  // A name of its own per write, so two writes at once cannot mix their bytes;
  // the rename then puts one whole file in place.
  static std::atomic<uint64_t> counter{0};
  // For process 4242 the first name is scripts-dir.4242.0.tmp. The process id separates processes
  // and the counter separates threads. Staying in the same folder lets the rename replace the old
  // file in one step.
  const fs::path temp = data_dir / fmt::format("scripts-dir.{}.{}.tmp", ::getpid(), counter.fetch_add(1));
  if (auto written = write_whole_file(temp, text); !written) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return written;
  }
  fs::rename(temp, data_dir / "scripts-dir", ec);
  if (ec) {
    // A separate code keeps the rename's error from being overwritten by the clean-up.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return err(ec);
  }
  return {};
}

}  // namespace folder_rules

fs::path data_dir() {
  // Worked out once, on first use; later changes to the environment do not move the data folder.
  static const fs::path dir = folder_rules::data_dir({
      .env_data_dir = env_value("QUARVEL_DATA_DIR"),
      .executable = platform::executable_path(),
      .local_app_data = platform::local_app_data_folder(),
  });
  return dir;
}

fs::path logs_dir() { return data_dir() / "logs"; }
fs::path autosave_dir() { return data_dir() / "autosave"; }

std::optional<fs::path> scripts_dir_setting() { return folder_rules::read_scripts_dir_setting(data_dir()); }

// While this is true a stored setting has no effect, because the environment wins in scripts_dir.
bool scripts_dir_pinned() { return env_value("QUARVEL_SCRIPTS_DIR").has_value(); }

fs::path scripts_dir() {
  // Unlike the data folder this is worked out on each call, so a new setting applies from the next
  // call on.
  return folder_rules::scripts_dir({
      .env_scripts_dir = env_value("QUARVEL_SCRIPTS_DIR"),
      .setting = scripts_dir_setting(),
      .data_dir = data_dir(),
      .local_app_data = platform::local_app_data_folder(),
  });
}

Result<void, std::error_code> set_scripts_dir(const std::optional<fs::path>& folder) {
  return folder_rules::write_scripts_dir_setting(data_dir(), folder);
}

}  // namespace quarvel
