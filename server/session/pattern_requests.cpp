#include "session/pattern_requests.h"

#include "workspace/workers.h"

namespace quarvel::session {

// Answers come as the workspace's pattern_preview broadcasts.
Handled preview_pattern(ConnectionSession& s, req::PreviewPattern&, std::string_view) {
  quarvel::preview_pattern(s.workspace);
  co_return true;
}

Handled set_pattern_enabled(ConnectionSession& s, req::SetPatternEnabled& r, std::string_view) {
  s.workspace->set_pattern_enabled(r.enabled);
  s.workspace->send(s.workspace->pattern_generator_message());
  co_return true;
}

}  // namespace quarvel::session
