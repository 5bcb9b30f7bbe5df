// The parts of a CSV export that write rows: the sample range, progress
// reports, and one writer per source.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "model/export_options.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::csv_export {

class CsvFile;
class CsvLine;

// None on success; "cancelled" after cancel_io; else the failure text.
using Outcome = std::optional<std::string>;

struct Range {
  int64_t start = 0;
  int64_t end = 0;
};

// io_progress for "export": sent when it reaches the total, else at most
// every 100 ms.
class Progress {
 public:
  explicit Progress(Workspace& ws) : ws_(ws) {}
  void start() { send(0); }
  void set(uint32_t done);

 private:
  void send(uint32_t done);
  Workspace& ws_;
  std::chrono::steady_clock::time_point last_{};
};

// part × 100 ÷ whole without overflow, capped at 100; 100 for an empty whole.
uint32_t percent(uint64_t part, uint64_t whole);

// How a level export shares its work: large exports are cut into bands of
// about `band_rows` transitions (0: sized for a few MiB of text each),
// formatted by `workers` threads (0: on the calling thread alone).
struct LevelWork {
  uint64_t band_rows = 0;
  unsigned workers = 4;
};

// Rows of channel levels: one per sample position where a level changes.
Outcome write_levels(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Progress& progress,
                     LevelWork work = {});

enum class Source { raw, hex, packets };

// Rows of decoder output: items, hex bytes or packets by position.
Outcome write_decoded(Workspace& ws, CsvFile& file, CsvLine& line, Range r, const ExportOptions& o, Source src,
                      Progress& progress);

}  // namespace quarvel::csv_export
