/*
 * Inlines library objects into a script by plain text scanning, without parsing the language. The
 * loader walks the script call by call, reads the named file, cuts the definition out with the
 * finder, which relies on the brace matcher for its end, and renames the object after its file. A
 * call that can't be resolved stays as written and leaves a message.
 */
#include "script/builder/builder_object.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace quarvel::script {

namespace {

constexpr std::string_view kCall = "Quarvel.load_builder_object";
constexpr std::string_view kDefinition = "Quarvel.BuilderObject";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The position of the brace that closes the one at `open`, skipping strings
// and comments; npos when it is never closed.
size_t closing_brace(std::string_view t, size_t open) {
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'' || c == '`') {
      // Ends on the closing quote, which the outer loop then steps over; a backslash hides the
      // character after it.
      for (++i; i < t.size() && t[i] != c; ++i)
        if (t[i] == '\\') ++i;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      i = t.find('\n', i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      i = t.find("*/", i + 2);
      if (i == std::string_view::npos) return i;
      ++i;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

bool read_text(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = std::move(s).str();
  return !in.bad();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Resumes behind the inserted text, because the new name contains the old one and would
  // otherwise match forever.
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

}  // namespace

std::string_view find_builder_object(std::string_view t) {
  for (size_t p = t.find(kDefinition); p != std::string_view::npos; p = t.find(kDefinition, p + 1)) {
    size_t line = p;
    while (line > 0 && blank(t[line - 1])) --line;
    // Only blanks may precede it on its line, so "x = Quarvel.BuilderObject = {}" is passed over.
    if (line > 0 && t[line - 1] != '\n') continue;
    size_t q = p + kDefinition.size();
    while (q < t.size() && (blank(t[q]) || t[q] == '\n')) ++q;
    if (q >= t.size() || t[q] != '=') continue;
    ++q;
    while (q < t.size() && (blank(t[q]) || t[q] == '\n')) ++q;
    if (q >= t.size() || t[q] != '{') continue;
    const size_t end = closing_brace(t, q);
    if (end == std::string_view::npos) continue;
    return t.substr(p, end + 1 - p);
  }
  return {};
}

std::string load_builder_object(std::string_view source, const std::filesystem::path& folder,
                                std::vector<std::string>& messages) {
  std::string text(source);
  if (text.find(kCall) == std::string::npos) return text;
  // Collected apart from the text so that the loop doesn't scan the appended definitions for
  // calls.
  std::string extra;
  size_t pos = 0;
  for (;;) {
    const size_t call = text.find(kCall, pos);
    if (call == std::string::npos) break;
    const size_t after = call + kCall.size();
    const size_t q1 = text.find('"', after);
    const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
    if (q2 == std::string::npos) {
      messages.push_back("[error] load_builder_object: no script name");
      break;
    }
    const std::string name = text.substr(q1 + 1, q2 - q1 - 1);
    // The name stays inside the library folder.
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
      messages.push_back(fmt::format("[error] load_builder_object: invalid file name \"{}\"", name));
      pos = after;
      continue;
    }
    // Cut at the first dot: "uart.js" gives BuilderObject_uart; a name without a dot is used
    // whole.
    const std::string identifier = fmt::format("BuilderObject_{}", name.substr(0, name.find('.')));
    std::string file;
    // A view into `file`, so it is copied into `body` before `file` goes out of scope.
    std::string_view def;
    if (read_text(folder / name, file)) def = find_builder_object(file);
    if (def.empty()) {
      messages.push_back(fmt::format("[error] load_builder_object: no BuilderObject in \"{}\"", name));
      pos = after;
      continue;
    }
    std::string body(def);
    replace_all(body, "BuilderObject", identifier);
    extra += '\n';
    extra += body;
    extra += '\n';
    // The trailing "//" turns what is left of the line, such as ("uart.js");, into a comment, so
    // code after the call on that line is dropped too.
    const std::string inserted = fmt::format("Quarvel.{}; //", identifier);
    text.replace(call, kCall.size(), inserted);
    pos = call + inserted.size();
  }
  return text + extra;
}

}  // namespace quarvel::script
