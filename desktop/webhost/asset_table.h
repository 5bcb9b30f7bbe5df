// The page's files, compressed with zstd and compiled into the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::desktop {

struct EmbeddedAsset {
  const char* path;  // URL path, "/index.html"; null ends a table
  const unsigned char* data;
  size_t size;
  size_t raw_size;
};

// The tables the build generates; the test table exists only in test builds.
const EmbeddedAsset* page_assets();
const EmbeddedAsset* test_page_assets();

struct Asset {
  std::string bytes;
  std::string mime;
};

// The decompressed file at `path` ("/" means "/index.html"), or none.
std::optional<Asset> find_asset(std::string_view path);
std::string mime_type(std::string_view path);

}  // namespace quarvel::desktop
