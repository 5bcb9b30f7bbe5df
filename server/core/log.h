// The one process-wide logger. The console gets the message alone; the log
// file (once opened) gets the local time to the millisecond, a blank and the
// message. Logging never fails a caller.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/result.h"

namespace quarvel {

// Writes one already formatted line. `to_stdout` is only for the start-up
// banner; everything else goes to standard error.
void log_line(bool to_stdout, std::string_view message);

// Opens "quarvel.log" in `folder` (the previous one becomes
// "quarvel.prev.log") and sends every later line to it as well. A second
// successful call keeps the first file in use.
Result<std::filesystem::path, std::error_code> open_log(const std::filesystem::path& folder);

// The path of the open log file, or empty before open_log succeeded.
std::filesystem::path log_path();

template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_line(false, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quarvel
