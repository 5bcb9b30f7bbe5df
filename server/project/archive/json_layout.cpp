/*
 * Rewrites JSON in one forward pass, where brackets set the depth, brackets and commas start new
 * lines, and strings are copied whole so nothing inside them counts as syntax.
 */
#include "project/archive/json_layout.h"


namespace quarvel::project {
namespace {

void newline(std::string& out, int depth) {  // depth >= 0
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string layout_json(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 2 + 16);
  int depth = 0;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    if (c == '"') {  // a string, escapes and all, as it is
      size_t j = i + 1;
      while (j < in.size() && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
      // A trailing backslash can carry j one past the end, so an unclosed string is cut at the
      // input's size.
      j = j < in.size() ? j + 1 : in.size();
      out.append(in.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    switch (c) {
      case '{':
      case '[': {
        const char close = c == '{' ? '}' : ']';
        out.push_back(c);
        size_t j = i;
        while (j < in.size() && is_space(in[j])) ++j;
        // Looking past white space makes "[ ]" come out as "[]" without touching the depth.
        if (j < in.size() && in[j] == close) {  // empty
          out.push_back(close);
          i = j + 1;
        } else {
          newline(out, ++depth);
        }
        break;
      }
      case '}':
      case ']':
        // A surplus closer stays at 0: a negative depth would turn into a huge size_t in newline.
        if (depth > 0) --depth;
        newline(out, depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline(out, depth);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace quarvel::project
