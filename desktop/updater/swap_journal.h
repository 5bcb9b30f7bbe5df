// What a folder swap has done so far, kept beside its set-aside folder so
// that a swap cut short by a crash can be undone at the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::desktop {

// Done: every entry is in place and the set-aside folder only waits to be removed.
enum class SwapPhase { SetAside, PutInPlace, Done };

struct SwapJournal {
  SwapPhase phase = SwapPhase::SetAside;
  std::vector<std::string> incoming;  // the package's entries, put in place in this order
};

// `<old folder>.journal`, beside the set-aside folder.
std::filesystem::path journal_path(const std::filesystem::path& old_folder);

// Written to a temporary name and renamed over, so a reader sees one whole journal.
std::optional<std::string> write_journal(const std::filesystem::path& old_folder, const SwapJournal& journal);
std::optional<SwapJournal> read_journal(const std::filesystem::path& old_folder);

// Undoes every swap of `root` that a crash cut short: the new entries a swap
// had put in place go, the set-aside ones come back. Nothing is deleted that
// could not be put back: what stays set aside is named in the returned lines,
// one per interrupted swap (empty when there was nothing to undo or all of it
// was undone).
std::vector<std::string> undo_interrupted_swaps(const std::filesystem::path& root);

}  // namespace quarvel::desktop
