/*
 * Lays out members and line breaks: key() writes the comma owed to the member before it, so the
 * last member never has one to take back.
 */
#include "project/entries/pretty_writer.h"

namespace quarvel::project {

void PrettyWriter::key(std::string_view k, bool& first) {
  if (!first) out_.push_back(',');
  first = false;
  newline();
  json::write_string(out_, k);
  out_.append(": ");
}

void PrettyWriter::newline() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

void PrettyWriter::f32(float f) {
  if (std::isinf(f)) out_.append(f > 0 ? "1e39" : "-1e39");
  else json::write_f32(out_, f);
}

}  // namespace quarvel::project
