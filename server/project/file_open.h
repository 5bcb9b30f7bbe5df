// Looking at a workspace file before it is loaded: the device it was made
// with and its capture's rate and length, or the sentence that refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "model/file_origin.h"
#include "project/entries/entry_records.h"

namespace quarvel::project {

struct FileSummary {
  FileOrigin origin;
  uint64_t sample_rate = 1;
  int64_t requested_samples = 0;
};

// The largest page state a file may hand the page: half of the largest
// message a client may send, so the message that carries it back stays
// within what the page's own requests may hold.
inline constexpr size_t kMaxUiStateBytes = size_t{8} << 20;

Result<FileSummary, std::string> open_archive(const std::filesystem::path& path);

// What one load may take of the memory the system has available now (three
// quarters of it; no limit when that cannot be read).
uint64_t load_memory_budget();
// The refusal of a file whose data declares `needed` bytes when `budget`
// may be taken, or none when it fits.
std::optional<std::string> memory_refusal(uint64_t needed, uint64_t budget);

}  // namespace quarvel::project
