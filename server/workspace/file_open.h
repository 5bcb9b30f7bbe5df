// Looking at a workspace file before it is loaded: the device it was made
// with and its capture's rate and length, or the sentence that refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "model/file_origin.h"

namespace quarvel::project {

struct FileSummary {
  FileOrigin origin;
  uint64_t sample_rate = 1;
  int64_t requested_samples = 0;
};

// The most channels a workspace file may describe.
inline constexpr size_t kMaxFileChannels = 4096;

Result<FileSummary, std::string> open_archive(const std::filesystem::path& path);

}  // namespace quarvel::project
