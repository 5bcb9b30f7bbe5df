/*
 * Looks up the page's embedded files by URL path and unpacks them on request. find_asset turns the
 * root path into the index page, then has find_in walk the page table and, if that gives nothing,
 * the test table. Each hit is decompressed into a fresh string and paired with the type that
 * mime_type reads from the ending.
 */
#include "desktop/webhost/asset_table.h"

#include <zstd.h>

namespace quarvel::desktop {
namespace {

std::optional<Asset> find_in(const EmbeddedAsset* table, std::string_view path) {
  for (const EmbeddedAsset* a = table; a && a->path; ++a) {
    if (path != a->path) continue;
    std::string bytes(a->raw_size, '\0');
    // The buffer has exactly raw_size bytes, so data that unpacks to more is an error and data
    // that unpacks to less fails the length check.
    const size_t n = ZSTD_decompress(bytes.data(), bytes.size(), a->data, a->size);
    if (ZSTD_isError(n) || n != a->raw_size) return std::nullopt;
    return Asset{std::move(bytes), mime_type(path)};
  }
  return std::nullopt;
}

}  // namespace

std::string mime_type(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"}, {".jpg", "image/jpeg"}, {".webp", "image/webp"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"},
  };
  // The comparison is case-sensitive, so "/A.PNG" gets the fallback type.
  for (const auto& k : kinds)
    if (path.ends_with(k.ext)) return std::string(k.mime);
  return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  if (auto a = find_in(page_assets(), path)) return a;
  return find_in(test_page_assets(), path);
}

}  // namespace quarvel::desktop
