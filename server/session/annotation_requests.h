// Marker, measure and overlay requests. Every change is broadcast to all
// clients of the workspace; add_marker and add_measure first answer the
// requester with the new id.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

// A Handled that comes from a coroutine does not run until it is awaited. Reference parameters and
// the characters behind `raw` are not copied into its frame, so the session, the request and the
// received text must stay alive until the await ends.
Handled add_marker(ConnectionSession& s, req::AddMarker& r, std::string_view raw);
Handled move_marker(ConnectionSession& s, req::MoveMarker& r, std::string_view raw);
Handled move_measure(ConnectionSession& s, req::MoveMeasure& r, std::string_view raw);
Handled remove_marker(ConnectionSession& s, req::RemoveMarker& r, std::string_view raw);
// The direct answer with the new id is a frame that can fail to go out. A false result means that
// the connection must end, so the caller has to look at it.
Handled add_measure(ConnectionSession& s, req::AddMeasure& r, std::string_view raw);
Handled set_measure_kinds(ConnectionSession& s, req::SetMeasureKinds& r, std::string_view raw);
Handled remove_measure(ConnectionSession& s, req::RemoveMeasure& r, std::string_view raw);
Handled clear_measures(ConnectionSession& s, req::ClearMeasures& r, std::string_view raw);
Handled clear_annotations(ConnectionSession& s, req::ClearAnnotations& r, std::string_view raw);

// The request is taken by non-const reference, so a handler is free to move strings or lists out
// of it; do not read `r` again after the call.
Handled start_overlay(ConnectionSession& s, req::StartOverlay& r, std::string_view raw);
Handled discard_overlay(ConnectionSession& s, req::DiscardOverlay& r, std::string_view raw);
Handled apply_overlay(ConnectionSession& s, req::ApplyOverlay& r, std::string_view raw);
Handled overlay_draw(ConnectionSession& s, req::OverlayDraw& r, std::string_view raw);
Handled overlay_move_edge(ConnectionSession& s, req::OverlayMoveEdge& r, std::string_view raw);
Handled overlay_undo(ConnectionSession& s, req::OverlayUndo& r, std::string_view raw);
Handled overlay_redo(ConnectionSession& s, req::OverlayRedo& r, std::string_view raw);

}  // namespace quarvel::session
