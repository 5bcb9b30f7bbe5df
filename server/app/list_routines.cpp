/*
 * Turns a directory listing, or vectors handed in by the caller, into new lists. The vector
 * builders give one output element per input element, in the same order, so a caller can match
 * results to inputs by index. The directory listing instead filters, and reports a folder it
 * cannot open as an empty list.
 */
#include "app/list_routines.h"

#include <fmt/format.h>

#include "core/text.h"

namespace quarvel::app {
namespace fs = std::filesystem;

std::vector<fs::path> files_with_extension(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  // The dot is part of the suffix, so "crash" selects "a.crash" but neither "x.crashraw" nor a
  // file named just "crash".
  const std::string suffix = std::string(".").append(extension);
  // Only names are used, and they come with the listing, so no single entry
  // is opened or can fail on its own. A failed read of the listing itself
  // ends the iterator: the standard one cannot step past it.
  for (; it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    if (!is_valid_utf8(name)) continue;
    // The length test must come first: for the 5-byte name "crash" and the 6-byte ".crash", the
    // unsigned subtraction would wrap around.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(p);
  }
  return out;
}

std::vector<std::string> probe_code_texts(const std::vector<uint8_t>& codes) {
  std::vector<std::string> out;
  out.reserve(codes.size());
  // std::to_string sees the byte promoted to int, so 3 becomes the text "3" and not a control
  // character.
  for (uint8_t c : codes) out.push_back(c == kNoProbeCode ? std::string("—") : std::to_string(c));
  return out;
}

std::vector<OnlineScript> online_entry_for_url(const std::vector<std::string>& urls,
                                               const std::vector<OnlineScript>& cache) {
  std::vector<OnlineScript> out;
  out.reserve(urls.size());
  for (const auto& url : urls) {
    const OnlineScript* hit = nullptr;
    for (const auto& entry : cache) {
      if (entry.url == url) {
        // Points into `cache`, which stays unchanged here, so the pointer is still good when the
        // entry is copied below.
        hit = &entry;
        break;
      }
    }
    if (hit) {
      out.push_back(*hit);
      continue;
    }
    OnlineScript minimal;
    size_t slash = url.rfind('/');
    // A URL ending in "/" gives an empty name, since substr at the very end is valid; one without
    // a slash is its own name.
    minimal.name = slash == std::string::npos ? url : url.substr(slash + 1);
    minimal.url = url;
    out.push_back(std::move(minimal));
  }
  return out;
}

std::vector<std::string> autosave_paths(const std::vector<RecoverableAutosave>& autosaves) {
  std::vector<std::string> out;
  out.reserve(autosaves.size());
  for (const auto& a : autosaves) out.push_back(a.path);
  return out;
}

std::vector<std::string> describe_install_failures(const std::vector<std::pair<std::string, std::string>>& failures) {
  std::vector<std::string> out;
  out.reserve(failures.size());
  for (const auto& [script, reason] : failures) out.push_back(fmt::format("{}: {}", script, reason));
  return out;
}

}  // namespace quarvel::app
