/*
 * Keeps crash records as text files whose names carry their state: .crash is pending, .crash.seen
 * is acknowledged and .crashraw waits for import. New records, imported ones included, are created
 * through record_crash. For reading, list_crash_records gives sorted paths and read_crash_summary
 * picks the time and reason out of a file. The functions that build a text and those that read it
 * must agree on the line prefixes "when: " and "what: ".
 */
#include "app/crash_records.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/list_routines.h"
#include "core/text.h"

namespace quarvel::app {
namespace fs = std::filesystem;
namespace {

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's own struct, so threads do not share a result buffer.
  localtime_r(&tt, &tm);
  return tm;
}

std::optional<std::string> read_record_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the fail bit of the string stream only, so it passes here and yields an
  // empty text.
  if (in.bad()) return std::nullopt;
  std::string s = ss.str();
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

// Lines split at "\n", a "\r" before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // With <= a text ending in a line break gives a last empty line, and an empty text gives one
  // empty line, so the result has at least one element.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The first matching line wins. A missing prefix and an empty rest look the same to the caller,
// and the view points into the text that was split, which must outlive it.
std::string_view rest_after(const std::vector<std::string_view>& lines, std::string_view prefix) {
  for (auto l : lines)
    if (l.substr(0, prefix.size()) == prefix) return l.substr(prefix.size());
  return {};
}

// Creates the file only when the name is free (O_EXCL), so a record never
// replaces another.
Result<bool, IoError> write_new(const fs::path& p, std::string_view text) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A taken name is no error: false tells record_crash to try the next one.
    if (errno == EEXIST) return false;
    return err(IoError::from(std::error_code(errno, std::generic_category())));
  }
  size_t done = 0;
  // write may take only part of the text or be interrupted by a signal; done marks where to go on.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = IoError::from(std::error_code(errno, std::generic_category()));
      ::close(fd);
      return err(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return err(IoError::from(std::error_code(errno, std::generic_category())));
  return true;
}

// The extension of a name: after its last dot, where a leading dot and ".."
// give none.
std::string_view record_extension(std::string_view name) {
  // For example "a.crash.seen" gives "seen", while ".crashraw" gives none and is therefore not
  // imported.
  if (name == "..") return {};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

constexpr std::string_view kWitnessed =
    "\n\nWitnessed by the GUI, which owns the process: no panic was raised, so nothing\n"
    "happened inside the server that it could record itself. A fault in a vendor\n"
    "driver looks exactly like this — the last log lines say what it was doing.\n";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string cut_chars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte of a UTF-8 character tells its length, so a character is kept or dropped
    // whole: "é!" cut to 1 keeps two bytes. The min stops a truncated last character from moving
    // past the end.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    i = std::min(s.size(), i + len);
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string record_file_stamp(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  // Fixed widths with leading zeros make the text order of two stamps the order of their clock
  // readings.
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

std::string record_when_text(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

Result<fs::path, IoError> record_crash(const fs::path& folder, std::string_view text) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(IoError::from(ec));
  const std::string stamp = record_file_stamp(std::chrono::system_clock::now());
  // A taken name gets "_NNN": '_' sorts after the '.' of the bare name and
  // before the next millisecond's digits.
  for (int n = 0; n < 1000; ++n) {
    // Two records at 030405.006 become 030405.006.crash and 030405.006_001.crash. After a thousand
    // taken names the function gives up with an error.
    fs::path p = folder / (n == 0 ? stamp + ".crash" : fmt::format("{}_{:03}.crash", stamp, n));
    auto written = write_new(p, text);
    if (!written) return err(written.error());
    if (*written) return p;
  }
  return err(IoError{IoErrorKind::other, "no free crash record name"});
}

bool has_record_extension(std::string_view extension, const fs::path& path) {
  std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return false;
  const std::string suffix = std::string(".").append(extension);
  // Compares the whole ending, so "crash" accepts a.crash but not a.crash.seen, and a two-part
  // extension works as well. The length check comes first because the subtraction would wrap for a
  // shorter name.
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<fs::path> list_crash_records(const fs::path& folder, bool pending) {
  std::vector<fs::path> out = files_with_extension(folder, pending ? "crash" : "crash.seen");
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return out;
}

std::string record_when(std::string_view text) {
  auto lines = split_lines(text);
  return cut_chars(rest_after(lines, "when: "), 300);
}

std::optional<CrashEntry> read_crash_summary(const fs::path& path) {
  auto text = read_record_text(path);
  if (!text) return std::nullopt;
  auto lines = split_lines(*text);
  CrashEntry e;
  e.when = cut_chars(rest_after(lines, "when: "), 300);
  std::string summary(rest_after(lines, "what: "));
  if (summary.empty()) {
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string_view t = trim(lines[i]);
      if (!t.empty() && t.substr(0, 6) != "when: ") {
        summary = t;
        break;
      }
    }
    if (summary.empty()) summary = "the server stopped without saying why";
  }
  e.summary = cut_chars(summary, 300);
  return e;
}

std::vector<CrashEntry> pending_crash_records(const fs::path& folder) {
  std::vector<CrashEntry> out;
  for (const auto& p : list_crash_records(folder, true))
    if (auto e = read_crash_summary(p)) out.push_back(std::move(*e));
  return out;
}

// Works from the file list, not from parsed entries, so a record whose text cannot be read is
// acknowledged too.
void acknowledge_crashes(const fs::path& folder) {
  for (const auto& p : list_crash_records(folder, true)) {
    std::error_code ec;
    fs::rename(p, fs::path(p.string() + ".seen"), ec);
  }
}

// The raw text continues a sentence: "was killed" becomes "what: the server was killed". Blanks
// around it are cut because the closing paragraph brings its own line breaks.
std::string imported_record_text(std::string_view raw_text, std::string_view when) {
  std::string_view t = raw_text;
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  return fmt::format("Quarvel server\nwhen: {}\nwhat: the server {}{}", when, t, kWitnessed);
}

void import_raw_records(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  // Paths are gathered first because the second loop adds and removes files in this folder, and a
  // running directory iteration may or may not see such changes.
  std::vector<fs::path> raws;
  // A failed increment makes the iterator equal to end, so the files found so far are still
  // imported.
  for (; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string_view ext = record_extension(name);
    if (is_valid_utf8(ext) && ext == "crashraw") raws.push_back(it->path());
  }
  for (const auto& p : raws) {
    auto text = read_record_text(p);
    if (!text) continue;
    std::string when;
    std::error_code tec;
    auto mtime = fs::last_write_time(p, tec);
    // File times use a clock of their own and must be converted to system time; if the time cannot
    // be read, the record keeps an empty "when: ".
    if (!tec)
      when = record_when_text(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(mtime)));
    // The raw file goes only after its record is written. A stop between the two steps leaves it
    // for the next import, which gives a second record rather than a lost one.
    if (record_crash(folder, imported_record_text(*text, when))) {
      std::error_code rec;
      fs::remove(p, rec);
    }
  }
}

std::string failure_record_text(std::string_view identity, std::string_view when, std::string_view thread,
                                std::string_view message, std::string_view trace, std::string_view location) {
  std::string_view name = thread.empty() ? std::string_view("unnamed") : thread;
  std::string_view msg = message.empty() ? std::string_view("panicked") : message;
  // Only a panic knows where it was raised; for any other exception the
  // trace shows where it was caught.
  std::string_view at = location.empty() ? std::string_view("unknown:0:0") : location;
  // The message stands twice: on the "what: " line, from which read_crash_summary takes the part
  // before the first line break, and again under the location.
  return fmt::format("Quarvel server {}\nwhen: {}\nwhat: panicked in thread '{}' — {}\n\npanicked at {}:\n{}\n\n{}\n",
                     identity, when, name, msg, at, msg, trace);
}

}  // namespace quarvel::app
