/*
 * Saves unsaved workspaces as archives in the autosave folder and lists the archives found there
 * for recovery. The ticker loop wakes in short ticks, copies the settings each time and starts a
 * pass once the interval has gone by; the pass picks the workspaces and hands them to the writer
 * one after the other. Writer and cleanup both derive the file's path from the folder and the
 * workspace id, so they reach the same file. A discard empties the recoverable list in the server
 * state first and deletes the files afterwards.
 */
#include "app/autosave.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "app/list_routines.h"
#include "app/recovered_sources.h"
#include "app/workspace_lifecycle.h"
#include "core/catching.h"
#include "core/text.h"
#include "core/utf8_lossy.h"
#include "project/file_open.h"
#include "project/project.h"
#include "workspace/workspace_facts.h"

namespace quarvel::app {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMiB = 1048576;

// The fields are zero-padded and run from year to minute, so comparing two texts as strings
// compares their local times; the sort of the recovery list relies on that. tm counts years from
// 1900 and months from 0, so tm_year 126 and tm_mon 9 print as 2026-10.
std::string minute_text(fs::file_time_type t) {
  auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
  std::time_t tt = std::chrono::system_clock::to_time_t(sys);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

// The extension after the last dot; a leading-dot-only name or ".." has none.
std::string_view extension_of(std::string_view name) {
  // "a.b.quarv" has its last dot at 3 and gives "quarv"; ".quarv" has it at 0 and gives nothing,
  // so a file of that bare name is not listed.
  if (name.empty() || name == "..") return {};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Nothing notifies the local condition variable and the predicate stays false, so the wait ends
// only by the time running out or by a stop request. False means stop.
bool sleep_for(const std::stop_token& stop, std::chrono::seconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

std::vector<RecoverableAutosave> count_recoverable_autosaves(const fs::path& folder) {
  std::vector<RecoverableAutosave> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  // An increment that fails turns the iterator into the end one: the loop stops and the entries
  // found so far are kept.
  for (; it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.filename().string();
    std::string_view ext = extension_of(name);
    if (!is_valid_utf8(ext) || ext != "quarv") continue;
    auto summary = project::open_archive(p);
    if (!summary) continue;
    // Two error codes, since a successful size query would clear the error of the time query if
    // they shared one.
    std::error_code tec, sec;
    auto mtime = it->last_write_time(tec);
    auto size = it->file_size(sec);
    if (tec || sec) continue;
    out.push_back({utf8_lossy(p.native()), summary->origin.device_name, minute_text(mtime), size});
  }
  // Archives of the same minute compare equal and stay in the order the folder listed them.
  std::stable_sort(out.begin(), out.end(),
                   [](const RecoverableAutosave& a, const RecoverableAutosave& b) { return a.saved_at < b.saved_at; });
  return out;
}

// Values below the minimum are raised, not refused: an interval of 10 becomes 30 and a limit of 0
// becomes 1 MiB. The cast comes before the multiplication because 4096 MiB no longer fits in 32
// bits.
AutosaveSettings autosave_settings_from(bool enabled, uint32_t interval_s, uint32_t max_mb) {
  AutosaveSettings s;
  s.enabled = enabled;
  s.interval = std::chrono::seconds(std::max<uint32_t>(interval_s, 30));
  s.max_bytes = static_cast<uint64_t>(std::max<uint32_t>(max_mb, 1)) * kMiB;
  return s;
}

bool autosave_workspace(const fs::path& folder, Workspace& ws) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec) {
    ws.log(fmt::format("autosave failed: {}", ec.message()));
    return false;
  }
  const fs::path path = autosave_path(folder, ws.id);
  // Written beside the target and renamed over it: a crash meanwhile keeps
  // the previous autosave whole.
  auto r = project::autosave_to(ws, path, [] { return false; });
  if (!r) {
    ws.log(fmt::format("autosave failed: {}", r.error().display_text()));
    return false;
  }
  ws.log(fmt::format("autosaved to {}", utf8_lossy(path.native())));
  return true;
}

void autosave_pass(ServerState& state, const AutosaveSettings& settings) {
  for (const auto& ws : state.workspaces.snapshot()) {
    // Read again after the write below, as the user may save meanwhile.
    if (!ws->file().state().second) continue;
    // A capturing workspace is passed over without a log line and looked at again in the next
    // pass.
    if (ws->capture().is_capturing()) continue;
    const uint64_t bytes = capture_data_bytes(*ws);
    // Data of exactly the limit is still written.
    if (bytes > settings.max_bytes) {
      ws->log(fmt::format("autosave skipped: {} MB of data exceeds the {} MB limit", bytes / kMiB,
                          settings.max_bytes / kMiB));
      continue;
    }
    // A return inside the lambda ends this workspace's turn only; the loop goes on with the next
    // one.
    run_guarded("autosave", [&] {
      if (!autosave_workspace(state.autosave_dir, *ws)) return;
      // Closed or saved while it was written: its autosave must not come
      // back as recoverable.
      if (!state.workspaces.get(ws->id) || !ws->file().state().second) {
        std::error_code ec;
        fs::remove(autosave_path(state.autosave_dir, ws->id), ec);
        return;
      }
      // Its own autosave now holds what a recovered file held.
      state.recovered_sources.release(ws->id, state.autosave_dir);
    });
  }
}

void discard_autosaves(ServerState& state) {
  // The exchange leaves an empty list behind, so a second discard finds nothing to delete, and the
  // files are removed after the list has been let go.
  std::vector<RecoverableAutosave> taken =
      state.recovered.with([](std::vector<RecoverableAutosave>& list) { return std::exchange(list, {}); });
  for (const auto& path : autosave_paths(taken)) {
    if (!lies_inside(path, state.autosave_dir)) continue;
    std::error_code ec;
    fs::remove(path, ec);
  }
}

void run_autosave_ticker(ServerState& state, const std::stop_token& stop) {
  // Counted from the start of the ticker, so the first pass comes a full interval later. The
  // steady clock keeps changes of the system time out of it.
  auto last = std::chrono::steady_clock::now();
  while (sleep_for(stop, kAutosaveTick)) {
    const AutosaveSettings settings = state.autosave.copy();
    // `last` stays put while autosave is off; switched on again after more than an interval, a
    // pass runs at the next tick.
    if (!settings.enabled) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < settings.interval) continue;
    // Set before the pass, so the time spent writing counts towards the next interval.
    last = now;
    autosave_pass(state, settings);
  }
}

}  // namespace quarvel::app
