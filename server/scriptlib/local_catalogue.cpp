/*
 * Locates the shipped catalogue, converts between local paths and file: addresses through
 * libcurl's URL parser, and reads catalogue files under a restriction. A list entry's address is
 * first made absolute by resolve_url, which does not limit where it points. The limit is applied
 * in read_catalogue_file, which turns both addresses into paths, resolves links and compares the
 * results before it opens anything.
 */
#include "scriptlib/local_catalogue.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "platform/process.h"
#include "scriptlib/library_files.h"

#ifndef QUARVEL_CATALOGUE_DIR
// A relative value like this one is looked up from the working directory of the process.
#define QUARVEL_CATALOGUE_DIR "catalogue"
#endif

namespace quarvel::scriptlib {
namespace {

namespace fs = std::filesystem;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// Copies the text out before releasing it, as libcurl allocates the string and wants it back
// through curl_free. A missing part gives nullopt.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool has_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    // A scheme starts with a letter; digits, '+', '-' and '.' count only after it. "a/b:c"
    // therefore has none, because of the slash before the colon.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                                  c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

fs::path catalogue_dir() {
  if (auto exe = platform::executable_path()) {
    // Two levels up from the program: /opt/q/bin/quarvel leads to /opt/q/share/quarvel/catalogue.
    const fs::path installed = exe->parent_path().parent_path() / "share" / "quarvel" / "catalogue";
    std::error_code ec;
    if (fs::is_regular_file(installed / kCatalogueListName, ec)) return installed;
  }
  return fs::path(QUARVEL_CATALOGUE_DIR);
}

bool is_file_url(std::string_view url) {
  if (url.size() < 5) return false;
  static constexpr std::string_view kFile = "file:";
  // Setting bit 0x20 turns ASCII capitals into small letters, so "FILE:" matches.
  for (std::size_t i = 0; i < kFile.size(); ++i)
    if ((url[i] | 0x20) != kFile[i]) return false;
  return true;
}

std::string file_url(const fs::path& path) {
  Url u(curl_url());
  // The URL is seeded with an empty file: address so that only the path has to be set;
  // CURLU_URLENCODE then escapes it, a space becoming %20.
  if (u && curl_url_set(u.get(), CURLUPART_URL, "file:///", 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_PATH, path.string().c_str(), CURLU_URLENCODE) == CURLUE_OK)
    if (auto text = part(u.get(), CURLUPART_URL)) return *text;
  return "file://" + path.string();
}

Result<fs::path, std::string> file_url_path(std::string_view url) {
  const std::string address(url);
  const std::string bad = fmt::format("not a local file address: {}", address);
  if (!is_file_url(address)) return err(bad);
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return err(bad);
  // Decoding undoes file_url, so "%25" in the address is a single '%' in the path.
  auto path = part(u.get(), CURLUPART_PATH, CURLU_URLDECODE);
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return err(bad);
  return fs::path(*path);
}

std::string resolve_url(std::string_view base, std::string_view relative) {
  const std::string rel(relative);
  if (rel.empty() || has_scheme(rel)) return rel;
  Url u(curl_url());
  const std::string b(base);
  // Setting a second URL on the same handle makes libcurl resolve it against the first. If either
  // is rejected, the caller gets `relative` back as it was.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, rel.c_str(), 0) != CURLUE_OK)
    return rel;
  return part(u.get(), CURLUPART_URL).value_or(rel);
}

namespace library {

Result<std::string, std::string> read_catalogue_file(std::string_view url, std::string_view list_url,
                                                     std::size_t max_bytes) {
  auto path = file_url_path(url);
  if (!path) return err(path.error());
  const std::string refused = fmt::format("{}: not a file of the script catalogue", path->string());
  auto list = file_url_path(list_url);
  // With a list that is not a local file, no local file can be read at all.
  if (!list) return err(refused);
  std::error_code ec;
  const fs::path list_file = fs::weakly_canonical(*list, ec);
  if (ec) return err(refused);
  const fs::path target = fs::weakly_canonical(*path, ec);
  if (ec) return err(refused);
  // Links are followed first: the file itself must lie in the list's folder.
  const bool is_list = target == list_file;
  // The name rule is applied to the requested name and to the resolved one, so a link "a.js" to
  // "notes.txt" in the same folder is refused.
  const bool is_script = target.parent_path() == list_file.parent_path() &&
                         checked_script_name(path->filename().string()) &&
                         checked_script_name(target.filename().string());
  if (!is_list && !is_script) return err(refused);
  // A missing file passes weakly_canonical, and a folder named "sub.js" passes the name rule; both
  // end here.
  if (!fs::is_regular_file(target, ec)) return err(fmt::format("{}: no such file", path->string()));
  const std::uintmax_t size = fs::file_size(target, ec);
  if (ec) return err(fmt::format("{}: {}", path->string(), ec.message()));
  std::ifstream in(target, std::ios::binary);
  if (!in) return err(fmt::format("{}: {}", path->string(), std::strerror(errno)));
  // Cut like a download body.
  std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(size, max_bytes)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read sets only eofbit and failbit, so a file that shrank since file_size is no error;
  // gcount gives the length really read.
  if (in.bad()) return err(fmt::format("{}: read failed", path->string()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace library
}  // namespace quarvel::scriptlib
