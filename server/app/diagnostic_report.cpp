/*
 * Builds a shareable text from the status, crash records, server log and page log. compose_report
 * joins the sections in that order, gives the server log the room the others leave, then scrubs
 * the joined text and cuts it to the size limit last. The scrub replaces the profile folder first,
 * then names and secrets, and leaves paths to the end, because scrub_paths recognises the "~" that
 * the first step puts in. The cuts keep UTF-8 characters whole.
 */
#include "app/diagnostic_report.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/crash_records.h"
#include "core/folders.h"
#include "core/text.h"
#include "platform/known_folders.h"

namespace quarvel::app {
namespace fs = std::filesystem;
namespace {

constexpr size_t kCrashBodyLimit = 1200;
constexpr size_t kPageLogLimit = 600;
constexpr std::string_view kSourceExtension = ".cpp";

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view rtrim(std::string_view s) {
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string> read_utf8(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  // An empty file passes and gives an empty string: copying nothing sets the fail bit of ss, and
  // only the state of in is asked.
  if (in.bad() || !is_valid_utf8(s)) return std::nullopt;
  return s;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte length of the white space character at `i`, or 0.
size_t space_len(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return ascii_space(static_cast<char>(c)) ? 1 : 0;
  // Gives 0 past the end, so a character cut off at the end of the text matches nothing.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  // U+2000 to U+200A, U+2028, U+2029 and U+202F.
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
    return 3;
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool path_may_follow(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '(' || c == ',' || c == '=';
}
bool trailing_punct(char c) {
  return c == '"' || c == '\'' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';';
}

// The prefix length of a path starting at `i`, or 0.
size_t path_prefix(std::string_view s, size_t i) {
  // Gives a NUL past the end, which is neither a letter nor a slash.
  auto at = [&](size_t k) { return i + k < s.size() ? s[i + k] : '\0'; };
  if (ascii_letter(at(0)) && at(1) == ':' && is_slash(at(2))) return 3;
  if (at(0) == '\\' && at(1) == '\\' && i + 2 < s.size() && space_len(s, i + 2) == 0) return 2;
  if (at(0) == '~' && is_slash(at(1))) return 2;
  // A doubled forward slash matches none of these cases, so "// note" stays as it is.
  if (is_slash(at(0)) && i + 1 < s.size() && !is_slash(at(1)) && space_len(s, i + 1) == 0) return 1;
  return 0;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The limit counts the bytes before the mark. The end steps back while it points into a character,
// so the character astride the limit is dropped whole; report[end] exists because the text is
// longer than the limit.
std::string cut_report(std::string report) {
  if (report.size() <= kReportLimit) return report;
  size_t end = kReportLimit;
  while (end > 0 && is_continuation(static_cast<unsigned char>(report[end]))) --end;
  report.resize(end);
  report += "\n… cut here";
  return report;
}

}  // namespace

std::string tail_text(std::string_view text, size_t limit) {
  text = rtrim(text);
  if (text.empty()) return {};
  if (limit == 0) return "…";
  if (text.size() <= limit) return std::string(text);
  // The start moves forward off a split character and then past the next line feed, so the partial
  // line is dropped. With "line one\nline two\nline three" (28 bytes) and limit 14 the start is
  // 14, inside "line two", and "line three" remains. Without a later line feed only the mark is
  // returned.
  size_t start = text.size() - limit;
  while (start < text.size() && is_continuation(static_cast<unsigned char>(text[start]))) ++start;
  size_t nl = text.find('\n', start);
  std::string out = "…\n";
  if (nl != std::string_view::npos) out += text.substr(nl + 1);
  return out;
}

std::string replace_ignore_case(std::string_view text, std::string_view needle, std::string_view replacement) {
  // An empty needle would match at every position without moving `from` on, and the loop would not
  // end.
  if (needle.empty()) return std::string(text);
  // Lowering only ASCII keeps every byte in its place, so offsets found in the lowered copy also
  // hold in `text`.
  const std::string hay = lower_ascii(text), pin = lower_ascii(needle);
  std::string out;
  size_t from = 0;
  for (size_t at = hay.find(pin); at != std::string::npos; at = hay.find(pin, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + pin.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string scrub_paths(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // A path starts only at the beginning or after a separator; this keeps "and/or" and "x/y/z"
    // whole.
    size_t prefix = (i == 0 || path_may_follow(s[i - 1])) ? path_prefix(s, i) : 0;
    if (prefix == 0) {
      out.push_back(s[i++]);
      continue;
    }
    // The token runs to the next white space and then gives back closing punctuation, but never
    // part of the prefix. What it gives back is copied by the following rounds, so
    // "(/var/lib/thing)," becomes "(<path>),".
    size_t end = i;
    while (end < s.size() && space_len(s, end) == 0) ++end;
    while (end > i + prefix && trailing_punct(s[end - 1])) --end;
    std::string_view token = s.substr(i, end - i);
    // A single leading slash needs a second one later in the token, or "/single" would count as a
    // path.
    if (prefix == 1 && token.find_first_of("/\\", 1) == std::string_view::npos) {
      out.push_back(s[i++]);
      continue;
    }
    // Every prefix contains a slash, so the search finds one. For "/src/serve.cpp:12:5" `last` is
    // "serve.cpp:12:5" and `file` is "serve.cpp"; the line and column survive in the output.
    std::string_view last = token.substr(token.find_last_of("/\\") + 1);
    std::string_view file = last.substr(0, last.find(':'));
    if (file.size() > 2 && file.size() >= kSourceExtension.size() &&
        file.substr(file.size() - kSourceExtension.size()) == kSourceExtension) {
      out += "…/";
      out += last;
    } else {
      out += "<path>";
    }
    i = end;
  }
  return out;
}

std::string scrub_report_text(std::string text, const ReportScrub& scrub) {
  if (scrub.profile_folder) {
    // Without trailing slashes the folder also matches where the text ends right after it. A
    // folder of slashes alone becomes empty and is skipped.
    std::string folder = *scrub.profile_folder;
    while (!folder.empty() && is_slash(folder.back())) folder.pop_back();
    if (!folder.empty()) {
      text = replace_ignore_case(text, folder, "~");
      // A second round with forward slashes catches a Windows folder written as "c:/users/...".
      std::string forward = folder;
      std::replace(forward.begin(), forward.end(), '\\', '/');
      text = replace_ignore_case(text, forward, "~");
    }
  }
  // Names of one or two bytes are left alone, as they would match inside ordinary words.
  for (const auto& name : scrub.names)
    if (name.size() > 2) text = replace_ignore_case(text, name, "<user>");
  // Secrets go whatever their length: a short password is still one.
  for (const auto& secret : scrub.secrets)
    if (!secret.empty()) text = replace_ignore_case(text, secret, "<secret>");
  return scrub_paths(text);
}

ReportScrub scrub_from_environment(std::vector<std::string> secrets) {
  ReportScrub s;
  if (auto p = platform::user_profile_folder()) {
    std::string t = p->string();
    if (is_valid_utf8(t)) s.profile_folder = std::move(t);
  }
  for (const char* var : {"USERNAME", "USER", "LOGNAME", "COMPUTERNAME", "HOSTNAME"})
    if (auto v = env_value(var); v && is_valid_utf8(*v)) s.names.push_back(*v);
  s.secrets = std::move(secrets);
  return s;
}

std::string compose_report(const fs::path& logs_folder, std::string_view status, std::string_view page_log,
                           const ReportScrub& scrub) {
  std::string report(rtrim(status));
  std::vector<fs::path> selected = list_crash_records(logs_folder, true);
  // With no pending record, the newest acknowledged one is used.
  if (selected.empty()) {
    auto seen = list_crash_records(logs_folder, false);
    if (!seen.empty()) selected.push_back(seen.back());
  }
  for (const auto& p : selected) {
    auto text = read_utf8(p);
    if (!text) continue;
    // Read from the full text, before the body is shortened.
    std::string when = record_when(*text);
    std::string body(rtrim(*text));
    if (body.size() > kCrashBodyLimit) {
      // Cuts at the last line feed within the limit, so no line or character is split. A body
      // without one there shrinks to the mark alone.
      size_t nl = std::string_view(body).substr(0, kCrashBodyLimit).rfind('\n');
      body = std::string(rtrim(nl == std::string::npos ? std::string_view() : std::string_view(body).substr(0, nl))) +
             "\n…";
    }
    report += "\n\n[crash " + when + "]\n" + body;
  }
  // `selected` cannot answer this, since it may hold an acknowledged record. Only a pending one
  // means that the interesting log is the previous run's.
  const bool crashed = !list_crash_records(logs_folder, true).empty();
  const fs::path log_file = logs_folder / (crashed ? "quarvel.prev.log" : "quarvel.log");
  const std::string_view title = crashed ? "server log, end of the run that crashed" : "server log";
  const std::string_view page_trimmed = trim(page_log);
  const std::string page_tail = tail_text(page_trimmed, kPageLogLimit);
  if (auto log = read_utf8(log_file)) {
    // The 64 spare bytes cover both headings and the log's shortening mark: at most 44 + 14 + 4 =
    // 62. A status of 3000 bytes and no page log leave 3500 - 3064 = 436 bytes for the log.
    const size_t used = report.size() + page_tail.size() + 64;
    const size_t budget = used >= kReportLimit ? 0 : kReportLimit - used;
    report += "\n\n[" + std::string(title) + "]\n" + tail_text(*log, budget);
  }
  if (!page_trimmed.empty()) report += "\n\n[interface]\n" + page_tail;
  // Scrubbing goes first: replacements change the length, and an earlier cut could split a secret
  // so that it no longer matches.
  return cut_report(scrub_report_text(std::move(report), scrub));
}

}  // namespace quarvel::app
