/*
 * Reads workspace files for a preview or into a new workspace, saves the current workspace, and
 * binds a connected device to it. Loading has two stages: an awaited job reads the header, which
 * supplies the device and geometry the new workspace is created with, and a detached job then
 * fills that workspace. Load and save report their end through run_io_job to the workspace, and
 * both watch a ticket taken before the job starts. Files from the autosave folder are treated as
 * recoveries and leave the list of recoverable ones once loaded.
 */
#include "session/file_requests.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/hotplug_monitor.h"
#include "app/server_replies.h"
#include "app/workspace_lifecycle.h"
#include "devjobs/firmware_check.h"
#include "project/file_open.h"
#include "project/project.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "session/workspace_requests.h"
#include "workspace/workspace_facts.h"
#include "workspace/workspace_messages.h"
#include "workspace/ws_messages.h"

namespace quarvel::session {
namespace {

// Turns the result around: an empty outcome means success, a value is the error text.
IoOutcome outcome_of(const Result<void, FileJobError>& r) {
  if (r) return std::nullopt;
  return r.error().text;  // "cancelled" for a cancellation
}

// The user's cancel of this very job, or the server stopping.
std::function<bool()> cancel_check(const IoTicket& ticket, const std::stop_token& token) {
  // The ticket is held by reference, so it must outlive the returned check. The load and save jobs
  // ensure this by capturing the shared pointer to it. The token is copied.
  return [&ticket, token] { return ticket.cancelled() || token.stop_requested(); };
}

server_msg::FileInfo file_info(uint32_t id, const Result<project::FileSummary, std::string>& summary) {
  server_msg::FileInfo info;
  // The id is set before the error is looked at, so a failed probe can still be matched to its
  // request; the other fields then keep their defaults.
  info.id = id;
  if (!summary) {
    info.error = summary.error();
    return info;
  }
  info.device = summary->origin.device_key;
  info.device_name = summary->origin.device_name;
  info.channels = static_cast<uint32_t>(summary->origin.channels.size());
  info.sample_rate = summary->sample_rate;
  info.requested_samples = summary->requested_samples;
  return info;
}

// The recovered autosave at `path` is off the list, and every connection is
// told. The file stays until the workspace is saved, autosaved or
// closed: until then it is the only copy of the data on disk.
void forget_autosave(app::ServerState& server, uint64_t workspace_id, const std::string& path) {
  // The source is remembered under the workspace id, so that a later save can release it. The
  // message comes last, because it is composed from the list that has just been shortened.
  server.recovered_sources.remember(workspace_id, path);
  server.recovered.with([&](std::vector<app::RecoverableAutosave>& list) {
    std::erase_if(list, [&](const app::RecoverableAutosave& a) { return a.path == path; });
  });
  server.events.send(std::make_shared<const std::string>(app::autosave_state_message(server)));
}

}  // namespace

bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Both paths are normalized as text only: "." and ".." are resolved, but the disk is not
  // consulted and links are not followed.
  const std::filesystem::path p = path.lexically_normal(), f = folder.lexically_normal();
  auto pi = p.begin();
  // Walks both paths in step. For the folder /data/autosave, the path
  // /data/autosave-old/ws-1.quarv fails at the third component, where a plain prefix comparison
  // would accept it.
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    // "/data/autosave/" ends in an empty component, which has no counterpart in the path and must
    // not count as a mismatch.
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  // Something must be left after the folder's components, so a folder does not lie inside itself.
  return pi != p.end();
}

Handled probe_file(ConnectionSession& s, req::ProbeFile& r, std::string_view) {
  // Named: g++ 12 mishandles temporaries inside a co_await expression.
  std::function<server_msg::FileInfo(const std::stop_token&)> job = [id = r.id, path = r.path](const std::stop_token&) {
    // An unreadable file becomes a FileInfo with its error set, so the client hears of it; only a
    // failure of the job itself leaves the result empty.
    return file_info(id, project::open_archive(path));
  };
  std::string name = "probe";
  auto info = co_await await_job<server_msg::FileInfo>(s.runtime, s.server->gate, std::move(name), std::move(job));
  if (!info) co_return true;  // refused or broken: nothing is sent
  const std::string text = server_msg_to_json(*info);
  co_return co_await s.sink.send_text(text);
}

Handled load_workspace(ConnectionSession& s, req::LoadWorkspace& r, std::string_view) {
  using Header = Result<project::FileSummary, std::string>;
  std::function<Header(const std::stop_token&)> job = [path = r.path](const std::stop_token&) {
    return project::open_archive(path);
  };
  std::string name = "header";
  auto header = co_await await_job<Header>(s.runtime, s.server->gate, std::move(name), std::move(job));
  if (!header) co_return true;
  // The outer result tells whether the job ran, the inner one whether the file could be read. A
  // bad file is reported to the asking client alone, and the session keeps its current workspace.
  if (!*header) {
    const std::string text = io_done_message("load", r.path, header->error());
    co_return co_await s.sink.send_text(text);
  }
  project::FileSummary summary = std::move(**header);
  // The device the file came from, when it is connected now.
  std::optional<std::string> listed;
  if (summary.origin.serial) {
    // The description is copied out of the list, so nothing refers to the list after the call.
    listed = s.server->devices.with([&](const std::vector<app::HwDeviceInfo>& list) -> std::optional<std::string> {
      for (const auto& d : list)
        if (d.serial == *summary.origin.serial) return d.description;
      return std::nullopt;
    });
  }
  // A connected device is bound as hardware under its current description; otherwise the origin
  // stored in the file stands in. Only that second branch moves the origin out, and the rest of
  // the summary stays usable below.
  WorkspaceDevice device = listed ? WorkspaceDevice(HardwareDevice{*summary.origin.serial, *listed})
                                  : WorkspaceDevice(std::move(summary.origin));
  const uint64_t id = s.server->take_workspace_id();
  // The stored count is signed. A negative one is raised to 0 first, since -1 cast to unsigned
  // would ask for 18446744073709551615 samples.
  WorkspaceRef ws = Workspace::create(s.server->environment, id, std::move(device), summary.sample_rate,
                                      static_cast<uint64_t>(std::max<int64_t>(summary.requested_samples, 0)));
  s.server->workspaces.insert(id, ws);
  // The session must be on the new workspace before the load starts, so that its client receives
  // the load's events. If the switch fails, no load is started.
  if (!co_await make_current(s, ws)) co_return false;

  const bool recovered = path_inside(r.path, s.server->autosave_dir);
  std::shared_ptr<app::ServerState> server = s.server;
  // Registered now: a cancel_io that comes before the job runs reaches it.
  std::shared_ptr<IoTicket> ticket = ws->io_job_ticket();
  // The last argument reports an end when the job panics, so that clients do not wait for an
  // io_done that would never come.
  detach_job(
      s.runtime, server->gate, "load",
      [server, ws, path = r.path, recovered, ticket](const std::stop_token&) {
        const bool ok = run_io_job(server->gate, *ws, "load", path, [&](const std::stop_token& token) {
          return outcome_of(project::load(*ws, path, server->library_dir, !recovered, cancel_check(*ticket, token)));
        });
        // Both steps need the loaded contents: after a failed or cancelled load no device is
        // offered, and a recovered autosave stays on the list to be tried again.
        if (ok) app::offer_device(*server, *ws);
        if (ok && recovered) forget_autosave(*server, ws->id, path);
      },
      [ws, path = r.path] { finish_io(*ws, "load", path, "the load panicked; see the server output"); });
  co_return true;
}

Handled save_workspace(ConnectionSession& s, req::SaveWorkspace& r, std::string_view) {
  // Stored before the job starts, so that the saved file can include it. A request without a
  // ui_state keeps the one already set.
  if (r.ui_state) s.workspace->file().set_ui_state(std::move(r.ui_state));
  std::shared_ptr<app::ServerState> server = s.server;
  WorkspaceRef ws = s.workspace;
  const std::filesystem::path autosave = app::autosave_path(server->autosave_dir, ws->id);
  std::shared_ptr<IoTicket> ticket = ws->io_job_ticket();
  detach_job(
      s.runtime, server->gate, "save",
      [server, ws, path = r.path, autosave, ticket](const std::stop_token&) {
        const bool ok = run_io_job(server->gate, *ws, "save", path, [&](const std::stop_token& token) {
          return outcome_of(project::save_to(*ws, path, cancel_check(*ticket, token)));
        });
        if (ok) {
          std::error_code ec;
          std::filesystem::remove(autosave, ec);
          server->recovered_sources.release(ws->id, server->autosave_dir);
        }
      },
      [ws, path = r.path] { finish_io(*ws, "save", path, "the save panicked; see the server output"); });
  co_return true;
}

Handled attach_device(ConnectionSession& s, req::AttachDevice& r, std::string_view) {
  std::optional<std::string> listed = s.server->devices.with([&](const std::vector<app::HwDeviceInfo>& list) {
    for (const auto& d : list)
      if (d.serial == r.serial) return std::optional(d.description);
    return std::optional<std::string>();
  });
  if (!listed) co_return true;
  // This is the overload that takes a workspace, a serial and a description, not a call back into
  // this handler. The firmware check follows, because it works on the device just attached.
  attach_device(*s.workspace, r.serial, *listed);
  devjobs::spawn_firmware_check(s.workspace);
  co_return true;
}

}  // namespace quarvel::session
