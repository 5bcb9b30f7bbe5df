/*
 * Claims the workspace's exclusive job before anything is started, then leaves the export to a
 * detached job and returns. The claim is given back exactly once: by the scope guard inside the
 * job, or by the handler when the job is refused.
 */
#include "session/export_requests.h"

#include <stop_token>

#include "core/scope_exit.h"
#include "export/csv_export.h"
#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "workspace/workspace_messages.h"

namespace quarvel::session {

Handled export_csv(ConnectionSession& s, req::ExportCsv& r, std::string_view) {
  WorkspaceRef ws = s.workspace;
  if (!ws->begin_job("export")) {
    // This answer goes only to the client that asked, since the export already running belongs to
    // the others too.
    const std::string text = server_msg_to_json(server_msg::IoDone{"export", r.path, std::string(kExportRunning)});
    co_return co_await s.sink.send_text(text);
  }
  auto server = s.server;
  std::string path = r.path;
  ExportOptions options = r.options;
  const bool started = detach_job(s.runtime, server->gate, "export", [server, ws, path, options](const std::stop_token& stop) {
    // Declared before the stop callback, so it is destroyed after it: a late stop cannot cancel a
    // job that claims the workspace next.
    const ScopeExit release([&] { ws->jobs().end(); });
    // A stopping server ends the export like cancel_io does.
    const std::stop_callback on_stop(stop, [&] { ws->jobs().request_cancel(); });
    run_io_job(server->gate, *ws, "export", path,
               [&](const std::stop_token&) { return csv_export::export_csv(*ws, path, options); });
  });
  // The refused job never ran its body, so the end must be reported and the claim released here.
  if (!started) {
    finish_io(*ws, "export", path, std::string(job_failure_text(JobFailure::kRefused)));
    ws->jobs().end();
  }
  co_return true;
}

}  // namespace quarvel::session
