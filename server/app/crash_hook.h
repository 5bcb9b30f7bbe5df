// The failure hook of the catching wrapper: a task, job or thread that ends
// with an exception leaves a crash record and a log line, and the server
// serves on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel::app {

// At most this many records per minute; further failures are only logged,
// so a failure in a loop cannot fill the disk.
inline constexpr int kCrashRecordsPerMinute = 10;

// Installs the hook for the rest of the process (a second call replaces what
// it keeps).
void install_crash_hook(std::string identity, std::filesystem::path logs_folder);

// For tests: removes the hook and forgets the rate window.
void remove_crash_hook();

}  // namespace quarvel::app
