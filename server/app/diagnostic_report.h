// The diagnostic report: the status section, crash records, the tail of the
// server log and the page's log, scrubbed of user and machine names, paths
// and secrets, and kept small enough for one chat message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::app {

inline constexpr size_t kReportLimit = 3500;

// What the scrub removes.
struct ReportScrub {
  std::optional<std::string> profile_folder;  // becomes "~"
  std::vector<std::string> names;             // user and machine names: "<user>"
  std::vector<std::string> secrets;           // such as a proxy password: "<secret>"
};

// The profile folder and the USERNAME, USER, LOGNAME, COMPUTERNAME and
// HOSTNAME values of this process, plus the given secrets.
ReportScrub scrub_from_environment(std::vector<std::string> secrets = {});

std::string compose_report(const std::filesystem::path& logs_folder, std::string_view status, std::string_view page_log,
                           const ReportScrub& scrub);

// The end of `text` from a line start, at most `limit` bytes after the "…\n"
// that marks a shortened text.
std::string tail_text(std::string_view text, size_t limit);

// Every ASCII-case-insensitive, non-overlapping match of `needle` replaced.
std::string replace_ignore_case(std::string_view text, std::string_view needle, std::string_view replacement);

// Absolute paths become "<path>"; source locations of the server's own
// files keep "…/" and their last component.
std::string scrub_paths(std::string_view text);

// Applies the whole scrub (profile folder, names, secrets, paths) to a text.
std::string scrub_report_text(std::string text, const ReportScrub& scrub);

}  // namespace quarvel::app
