// The one process-wide logger. The console gets the message alone; the log
// file (once opened) gets the local time to the millisecond, a blank and the
// message. Logging never fails a caller and never waits for the console or
// the file: lines go through a bounded queue to a thread of the logger's
// own, in the order they were logged. When the queue is full a line is
// dropped and counted; the count is written as a line of its own once
// there is room again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/result.h"

namespace quarvel {

// Lines the queue holds before it drops (it also drops beyond 16 MiB of
// queued text).
inline constexpr size_t kLogQueueLines = 16384;

// A longer line is cut at a character boundary and says how much was cut.
inline constexpr size_t kMaxLogLineBytes = 16384;

// The log file never grows past this: the line that would pass it first
// moves the file to "quarvel.prev.log" (replacing that one) and starts a new
// "quarvel.log".
inline constexpr uint64_t kLogFileMaxBytes = uint64_t{64} << 20;

// `message` as the logger writes it: whole when it fits kMaxLogLineBytes,
// else its head and " … (N bytes cut)".
std::string bounded_log_line(std::string_view message);

// Queues one already formatted line. `to_stdout` is only for the start-up
// banner; everything else goes to standard error.
void log_line(bool to_stdout, std::string_view message);

// Waits until every line logged before the call has been written. A console
// that takes nothing must not hold an ending process forever: after a few
// seconds it gives up and returns false.
bool flush_log();

// Writes every queued line, then ends the logger's thread and joins it.
// Runs by itself when the process ends normally (after main returns or on
// exit); lines logged later, by static destructors for instance, are
// written by their callers at once.
void shutdown_log();

// Opens "quarvel.log" in `folder` (the previous one becomes
// "quarvel.prev.log") and sends every later line to it as well. A second
// successful call keeps the first file in use.
// `max_bytes` is the file's bound (tests make it small).
Result<std::filesystem::path, std::error_code> open_log(const std::filesystem::path& folder,
                                                         uint64_t max_bytes = kLogFileMaxBytes);

// The path of the open log file, or empty before open_log succeeded.
std::filesystem::path log_path();

template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
  log_line(false, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace quarvel
