// The requests on a workspace's pattern generator: its form, attaching,
// updating and removing it, its stored configuration, previewing it,
// switching it on or off, generating on the trigger and resuming a paused
// device generation.
#pragma once

#include <string_view>

#include "protocol/client_msg.h"
#include "session/connection_session.h"

namespace quarvel::session {

namespace req = protocol::request;

// script_gui of one form page, evaluated in an awaited job.
Handled pattern_gui(ConnectionSession& s, req::PatternGui& r, std::string_view raw);
// add_pattern_result answers; on success every client gets pattern_generator.
Handled add_pattern(ConnectionSession& s, req::AddPattern& r, std::string_view raw);
Handled update_pattern(ConnectionSession& s, req::UpdatePattern& r, std::string_view raw);
Handled pattern_config(ConnectionSession& s, req::PatternConfig& r, std::string_view raw);
// These answer only through broadcasts or the workspace log.
Handled remove_pattern(ConnectionSession& s, req::RemovePattern& r, std::string_view raw);
Handled preview_pattern(ConnectionSession& s, req::PreviewPattern& r, std::string_view raw);
Handled set_pattern_enabled(ConnectionSession& s, req::SetPatternEnabled& r, std::string_view raw);
Handled set_generate_on_trigger(ConnectionSession& s, req::SetGenerateOnTrigger& r, std::string_view raw);
Handled resume_pattern(ConnectionSession& s, req::ResumePattern& r, std::string_view raw);

}  // namespace quarvel::session
