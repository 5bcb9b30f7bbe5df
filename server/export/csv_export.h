// The CSV export of a workspace: channel levels ("samples") or the output of
// decoder instances ("raw" items, "hex" bytes, "packets"), one row per
// sample position, CR LF lines without a byte-order mark. The file is
// written under the target's name plus ".part" (created afresh, never
// through a link) and renamed over the target, so a failed or cancelled
// export leaves an existing target as it was.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "model/export_options.h"

namespace quarvel {
class Workspace;
}

namespace quarvel::csv_export {

// How long the export waits for the decoders to settle.
struct Timing {
  std::chrono::milliseconds poll{120};
  std::chrono::seconds give_up{5};
};

// None on success; "cancelled" after cancel_io; else the failure text.
using Outcome = std::optional<std::string>;

// The whole job: the checks, the wait, the file and its rename, the log line.
Outcome export_csv(Workspace& ws, const std::filesystem::path& target, const ExportOptions& options,
                   Timing timing = {});

// Only the writing, to `path` (which must not exist yet).
Outcome write_csv(Workspace& ws, const std::filesystem::path& path, const ExportOptions& options);

}  // namespace quarvel::csv_export
