/*
 * Carries out the clients' requests on markers, measures and the overlay of a session's workspace.
 * The annotation handlers make their edit and then call announce; the two that create something
 * first answer the requester with the new id. The overlay handlers change the overlay and send its
 * state, some only if the change reports true. Applying the overlay is the exception: it runs as a
 * detached job that holds the workspace's job slot. A handler returns false when its own answer
 * could not be sent, and true otherwise, even for a request it ignored.
 */
#include "session/annotation_requests.h"

#include "protocol/server_msg.h"
#include "session/blocking_jobs.h"
#include "workspace/annotation_edits.h"
#include "workspace/overlay_edits.h"
#include "workspace/workspace_messages.h"

namespace quarvel::session {
namespace {

// Temporaries are kept out of co_await expressions: g++ 12 destroys some
// of them twice.
Handled send_busy(ConnectionSession& s, std::string reason) {
  const std::string text = server_msg_to_json(server_msg::Busy{std::nullopt, std::move(reason)});
  co_return co_await s.sink.send_text(text);
}

// The match is exact and case-sensitive; the caller decides what no level means.
std::optional<OverlayLevel> overlay_level(std::string_view text) {
  if (text == "high") return OverlayLevel::high;
  if (text == "low") return OverlayLevel::low;
  if (text == "clear") return OverlayLevel::clear;
  return std::nullopt;
}

}  // namespace

Handled add_marker(ConnectionSession& s, req::AddMarker& r, std::string_view) {
  // Not a recursion: the arguments select the function of the same name that edits the workspace.
  const uint32_t marker_id = add_marker(*s.workspace, r.sample);
  const std::string text = server_msg_to_json(server_msg::MarkerAdded{r.id, marker_id});
  // The requester learns the id before the list that holds it.
  if (!co_await s.sink.send_text(text)) co_return false;
  s.workspace->annotations().announce();
  co_return true;
}

Handled move_marker(ConnectionSession& s, req::MoveMarker& r, std::string_view) {
  move_marker(*s.workspace, r.marker_id, r.sample);
  s.workspace->annotations().announce();
  co_return true;
}

Handled move_measure(ConnectionSession& s, req::MoveMeasure& r, std::string_view) {
  std::optional<std::pair<uint16_t, bool>> channel;
  // Channel and generator flag travel as a pair, so without a channel the flag is dropped and the
  // edit gets no channel at all.
  if (r.channel) channel.emplace(*r.channel, r.generator);
  move_measure(*s.workspace, r.measure_id, r.sample_a, r.sample_b, channel);
  s.workspace->annotations().announce();
  co_return true;
}

Handled remove_marker(ConnectionSession& s, req::RemoveMarker& r, std::string_view) {
  remove_marker(*s.workspace, r.marker_id);
  s.workspace->annotations().announce();
  co_return true;
}

Handled add_measure(ConnectionSession& s, req::AddMeasure& r, std::string_view) {
  NewMeasure m;
  m.kind = r.kind;
  m.channel = r.channel;
  m.generator = r.generator;
  m.marker_a = r.marker_a;
  m.marker_b = r.marker_b;
  m.kinds = r.kinds;
  m.time_precision = r.time_precision;
  m.freq_precision = r.freq_precision;
  const uint32_t measure_id = add_measure(*s.workspace, std::move(m));
  // Answers with the id before announcing, for the same reason as add_marker.
  const std::string text = server_msg_to_json(server_msg::MeasureAdded{r.id, measure_id});
  if (!co_await s.sink.send_text(text)) co_return false;
  s.workspace->annotations().announce();
  co_return true;
}

Handled set_measure_kinds(ConnectionSession& s, req::SetMeasureKinds& r, std::string_view) {
  set_measure_kinds(*s.workspace, r.measure_id, r.kinds, r.time_precision, r.freq_precision);
  s.workspace->annotations().announce();
  co_return true;
}

Handled remove_measure(ConnectionSession& s, req::RemoveMeasure& r, std::string_view) {
  remove_measure(*s.workspace, r.measure_id);
  s.workspace->annotations().announce();
  co_return true;
}

Handled clear_measures(ConnectionSession& s, req::ClearMeasures&, std::string_view) {
  clear_measures(*s.workspace);
  s.workspace->annotations().announce();
  co_return true;
}

Handled clear_annotations(ConnectionSession& s, req::ClearAnnotations&, std::string_view) {
  clear_annotations(*s.workspace);
  s.workspace->annotations().announce();
  co_return true;
}

Handled start_overlay(ConnectionSession& s, req::StartOverlay&, std::string_view) {
  // A returned text is the reason for refusing; an empty result means the overlay has started.
  std::optional<std::string> refused = start_overlay(*s.workspace);
  if (refused) co_return co_await send_busy(s, std::move(*refused));
  send_overlay(*s.workspace);
  co_return true;
}

Handled discard_overlay(ConnectionSession& s, req::DiscardOverlay&, std::string_view) {
  s.workspace->overlay().discard();
  send_overlay(*s.workspace);
  co_return true;
}

Handled apply_overlay(ConnectionSession& s, req::ApplyOverlay&, std::string_view) {
  // The job can outlast this handler, so its lambdas hold their own copies of the workspace and
  // server references instead of using s.
  WorkspaceRef ws = s.workspace;
  // Claims the job slot. If that fails there is nothing to release, and the requester is told what
  // keeps the workspace busy. Once it succeeds, the slot has to be given back however the job
  // ends, or later jobs would stay locked out.
  if (!ws->begin_job("overlay")) co_return co_await send_busy(s, ws->jobs().busy_text());
  // The job holds the slot until it has told every client how it ended.
  auto finish = [ws](const std::optional<std::string>& error) {
    finish_io(*ws, "overlay", "", error);
    ws->jobs().end();
    send_overlay(*ws);
  };
  std::shared_ptr<app::ServerState> server = s.server;
  const bool started = detach_job(
      s.runtime, server->gate, "overlay",
      [ws, server](const std::stop_token&) {
        // The work stops on the token that run_io_job passes in; the one from detach_job is left
        // unnamed.
        run_io_job(server->gate, *ws, "overlay", "", [&ws](const std::stop_token& stop) { return apply_overlay(*ws, stop); });
        // The slot is freed only after run_io_job has returned, and the overlay goes out after
        // that.
        ws->jobs().end();
        send_overlay(*ws);
      },
      [finish] { finish(std::string("the overlay panicked; see the server output")); });
  // When the job was not started its body does not run, so the slot is released and the refusal
  // reported from here.
  if (!started) finish(std::string(job_failure_text(JobFailure::kRefused)));
  co_return true;
}

Handled overlay_draw(ConnectionSession& s, req::OverlayDraw& r, std::string_view) {
  const std::optional<OverlayLevel> level = overlay_level(r.level);
  if (!level) co_return true;  // any other text is ignored
  // Sent only when draw returns true, so a stroke that it turns down causes no message.
  if (s.workspace->overlay().draw(r.channel, r.generator, r.start_sample, r.end_sample, *level))
    send_overlay(*s.workspace);
  co_return true;
}

Handled overlay_move_edge(ConnectionSession& s, req::OverlayMoveEdge& r, std::string_view) {
  if (s.workspace->overlay().move_edge(r.channel, r.generator, r.index, r.sample, r.shift_right))
    send_overlay(*s.workspace);
  co_return true;
}

Handled overlay_undo(ConnectionSession& s, req::OverlayUndo&, std::string_view) {
  // Undo and redo follow the same rule, while discard sends the state without asking.
  if (s.workspace->overlay().undo()) send_overlay(*s.workspace);
  co_return true;
}

Handled overlay_redo(ConnectionSession& s, req::OverlayRedo&, std::string_view) {
  if (s.workspace->overlay().redo()) send_overlay(*s.workspace);
  co_return true;
}

}  // namespace quarvel::session
