/*
 * Exports a workspace's samples or decoder output to a CSV file. export_csv refuses bad requests,
 * waits until the decoders have settled, has write_csv fill a ".part" file and renames it onto the
 * target, so a failed write leaves an existing target as it was. write_csv fixes the sample range
 * and line format, then hands over to write_levels or write_decoded. An Outcome with text is an
 * error or a cancel, and an empty one is success. Progress goes to the clients through the
 * workspace.
 */
#include "export/csv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "protocol/server_msg.h"
#include "export/csv_file.h"
#include "export/csv_line.h"
#include "export/csv_rows.h"
#include "workspace/workspace.h"

namespace quarvel::csv_export {
namespace {

using Clock = std::chrono::steady_clock;

std::string export_errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

// Markers may be given in either order: from 900 and to 200 yield {200, 900}. An id that is unset
// or no longer found falls back to 0 for the start and to the last sample for the end.
Range export_range(const Workspace& ws, const ExportOptions& o) {
  const auto session = ws.capture().session();
  const int64_t length = session ? static_cast<int64_t>(session->status->last_sample.load()) : 0;
  const Annotations a = ws.annotations().copy();
  auto marker = [&](std::optional<uint32_t> id) -> std::optional<int64_t> {
    if (!id) return std::nullopt;
    for (const auto& m : a.markers)
      if (m.id == *id) return m.sample;
    return std::nullopt;
  };
  const int64_t from = marker(o.from_marker).value_or(0);
  const int64_t to = marker(o.to_marker).value_or(length);
  return {std::min(from, to), std::max(from, to)};
}

std::vector<uint64_t> change_counters(const Workspace& ws) {
  std::vector<uint64_t> out;
  for (const auto& d : ws.scripts().decoder_outputs()) out.push_back(d.output->changes());
  return out;
}

bool any_running(const Workspace& ws) {
  for (const auto& d : ws.scripts().decoder_outputs())
    if (d.running && d.running->load()) return true;
  return false;
}

}  // namespace

void Progress::set(uint32_t done) {
  done = std::min<uint32_t>(done, 100);
  const auto now = Clock::now();
  // Reports closer than 100 ms to the last one sent are dropped, except 100 percent, which always
  // goes out.
  if (done >= 100 || now - last_ >= std::chrono::milliseconds(100)) send(done);
}

void Progress::send(uint32_t done) {
  last_ = Clock::now();
  ws_.send(server_msg_to_json(server_msg::IoProgress{"export", done, 100}));
}

uint32_t percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return 100;
  // Widened because part * 100 overflows 64 bits once part passes about 1.8e17. The division
  // rounds down, so 2 of 3 gives 66.
  const unsigned __int128 p = static_cast<unsigned __int128>(part) * 100 / whole;
  return static_cast<uint32_t>(std::min<unsigned __int128>(p, 100));
}

Outcome write_csv(Workspace& ws, const std::filesystem::path& path, const ExportOptions& o) {
  const Range r = export_range(ws, o);
  CsvLine line(separator_bytes(o.separator), ws.config().geometry().sample_rate, ws.config().is_state_mode(), o.decimal_comma);
  std::optional<Source> src;
  // Settled before the file is opened, so an unknown source leaves nothing on disk.
  if (o.source == "raw") src = Source::raw;
  else if (o.source == "hex") src = Source::hex;
  else if (o.source == "packets") src = Source::packets;
  else if (o.source != "samples") return fmt::format("unknown export source \"{}\"", o.source);

  // Created afresh: an existing name or a link in its place is refused.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return export_errno_text(errno);
  CsvFile file(fd);
  Progress progress(ws);
  progress.start();
  Outcome out = src ? write_decoded(ws, file, line, r, o, *src, progress) : write_levels(ws, file, line, r, o, progress);
  // Finished even after an error or cancel. The writer's own outcome is reported first; a disk
  // error surfaces here, since write_decoded returns empty when the file has failed.
  std::optional<std::string> io = file.finish();
  if (out) return out;
  if (io) return io;
  progress.set(100);
  return std::nullopt;
}

Outcome export_csv(Workspace& ws, const std::filesystem::path& target, const ExportOptions& o, Timing timing) {
  ws.jobs().clear_export_cancel();
  if (ws.capture().is_capturing()) return std::string("an acquisition is running: stop it before exporting.");
  if (!target.is_absolute()) return std::string("the export path must be absolute");
  std::error_code ec;
  // With `ec` passed, a target that doesn't exist yet gives false and no exception.
  if (std::filesystem::is_directory(target, ec)) return std::string("the export path is a folder");

  const auto began = Clock::now();
  std::vector<uint64_t> prev = change_counters(ws);
  for (int stable = 0; stable <= 2;) {
    std::this_thread::sleep_for(timing.poll);
    if (ws.jobs().export_cancel_requested()) return std::string("cancelled");
    std::vector<uint64_t> now = change_counters(ws);
    // Three equal polls in a row with no decoder running end the wait. From a count of 5, polls of
    // 5, 5, 5 raise `stable` to 3, while 5, 5, 6 put it back to 0, as does a decoder that runs
    // without new output.
    stable = now == prev ? (any_running(ws) ? 0 : stable + 1) : 0;
    prev = std::move(now);
    if (stable <= 2 && Clock::now() - began >= timing.give_up)
      return std::string("a protocol is still decoding: wait for it to finish before exporting.");
  }

  // Beside the target, hence in the same directory, so the rename below needn't cross file
  // systems.
  std::filesystem::path part = target;
  part += ".part";
  // A leftover of an earlier failed export (or a link put there) goes first;
  // unlinking never follows a link.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return export_errno_text(errno);
  Outcome out = write_csv(ws, part, o);
  if (out) {
    ::unlink(part.c_str());
    return out;
  }
  // Replaces an existing target in one step, so a reader opening that name finds the old file or
  // the complete new one.
  if (::rename(part.c_str(), target.c_str()) != 0) return export_errno_text(errno);
  ws.log(fmt::format("exported {} to {}", o.source, target.string()));
  return std::nullopt;
}

}  // namespace quarvel::csv_export
