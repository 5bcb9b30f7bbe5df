#include "session/workspace_requests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/workspace_lifecycle.h"
#include "app/workspace_snapshot.h"
#include "core/log.h"
#include "devjobs/firmware_check.h"
#include "devjobs/firmware_update.h"
#include "hw/model_table/model_table.h"
#include "instances/decoders.h"
#include "project/project.h"
#include "protocol/server_msg.h"
#include "workspace/workspace_facts.h"

namespace quarvel::session {
namespace {

struct NewWorkspace {
  WorkspaceDevice device;
  uint64_t sample_rate = 0;
  uint64_t samples = 0;
};

// The label of a hardware device: its listed description, else its family's
// model id, else "Egret".
std::string hardware_label(const app::ServerState& state, const std::string& serial) {
  std::optional<std::string> listed = state.devices.with([&](const std::vector<app::HwDeviceInfo>& list) {
    for (const auto& d : list)
      if (d.serial == serial) return std::optional(d.description);
    return std::optional<std::string>();
  });
  if (listed) return *listed;
  const WorkspaceEnvironment& env = *state.environment;
  if (auto family = env.family_of(serial)) return env.model_table->model_id(*family, serial);
  return "Egret";
}

// The device a key names, or none for a key that names nothing.
std::optional<NewWorkspace> device_for_key(const app::ServerState& state, const std::string& key) {
  if (key.size() >= 3 && key.starts_with("hw:")) {
    std::string serial = key.substr(3);
    const hw::ModelLimits limits = state.environment->driver_registry().for_serial(serial).limits(serial);
    NewWorkspace w{HardwareDevice{serial, hardware_label(state, serial)}, limits.max_sample_rate,
                   limits.default_samples};
    return w;
  }
  if (const DemoModel* model = DemoModel::from_id(key))
    return NewWorkspace{DemoDevice{model}, model->max_sample_rate, model->max_depth};
  return std::nullopt;
}

}  // namespace

Handled make_current(ConnectionSession& s, const WorkspaceRef& ws) {
  if (s.workspace) app::release_workspace(std::exchange(s.workspace, nullptr));
  ws->attach_client();
  s.workspace_events = ws->subscribe();
  s.own_ui_states.clear();
  // Held from here on, so that a connection that ends while the opening
  // messages go out lets go of it like any other.
  s.workspace = ws;
  const std::vector<std::string> texts = app::workspace_snapshot(*ws);
  for (const std::string& text : texts)
    if (!co_await s.sink.send_text(text)) co_return false;
  co_return true;
}

Handled open_workspace(ConnectionSession& s, req::OpenWorkspace& r, std::string_view) {
  WorkspaceRef known = r.attach ? s.server->workspaces.get(*r.attach) : nullptr;
  if (known) co_return co_await make_current(s, known);
  if (!r.device) {
    const std::string text = server_msg_to_json(server_msg::WorkspaceClosed{r.attach.value_or(0)});
    co_return co_await s.sink.send_text(text);
  }
  std::optional<NewWorkspace> fresh = device_for_key(*s.server, *r.device);
  if (!fresh) {
    // Refused as an unknown workspace is: no workspace came of it, and the session stays as it was.
    log_info("open_workspace: no device has the key \"{}\"", *r.device);
    const std::string text = server_msg_to_json(server_msg::WorkspaceClosed{r.attach.value_or(0)});
    co_return co_await s.sink.send_text(text);
  }
  const uint64_t id = s.server->take_workspace_id();
  WorkspaceRef ws = Workspace::create(s.server->environment, id, std::move(fresh->device), fresh->sample_rate, fresh->samples);
  s.server->workspaces.insert(id, ws);
  const bool opened = co_await make_current(s, ws);
  devjobs::spawn_firmware_check(ws);
  co_return opened;
}

Handled cancel_io(ConnectionSession& s, req::CancelIo&, std::string_view) {
  devjobs::cancel_io(*s.workspace);
  co_return true;
}

Handled duplicate_workspace(ConnectionSession& s, req::DuplicateWorkspace& r, std::string_view) {
  const uint64_t id = s.server->take_workspace_id();
  WorkspaceRef copy = project::duplicate(*s.workspace, id);
  // The copy's decoders decode its capture as the originals do theirs.
  decoders::launch_all(copy, s.server->library_dir);
  s.server->workspaces.insert(id, std::move(copy));
  const std::string text = server_msg_to_json(server_msg::WorkspaceDuplicated{r.id, id});
  co_return co_await s.sink.send_text(text);
}

Handled set_ui_state(ConnectionSession& s, req::SetUiState& r, std::string_view) {
  // The other clients of the workspace follow names and settings kept in it.
  s.own_ui_states.push_back(s.workspace->share_ui_state(std::move(r.state)));
  // More than the channel holds cannot all come by: this client lags then.
  if (s.own_ui_states.size() > WorkspaceParts::kEventCapacity) s.own_ui_states.pop_front();
  if (r.mark_dirty) s.workspace->mark_dirty();
  co_return true;
}

Handled workspace_list(ConnectionSession& s, req::WorkspaceList& r, std::string_view) {
  server_msg::Workspaces msg;
  msg.id = r.id;
  s.server->workspaces.with_locked([&](const auto& map) {
    msg.workspaces.reserve(map.size());
    for (const auto& [id, ws] : map) msg.workspaces.push_back(list_entry(*ws));
  });
  std::sort(msg.workspaces.begin(), msg.workspaces.end(),
            [](const WorkspaceEntry& a, const WorkspaceEntry& b) { return a.workspace_id < b.workspace_id; });
  const std::string text = server_msg_to_json(msg);
  co_return co_await s.sink.send_text(text);
}

Handled close_workspace(ConnectionSession& s, req::CloseWorkspace& r, std::string_view) {
  if (app::close_workspace(s.server->workspaces, s.server->autosave_dir, r.workspace_id))
    s.server->recovered_sources.release(r.workspace_id, s.server->autosave_dir);
  if (s.workspace && s.workspace->id == r.workspace_id) {
    // The closing client neither gets workspace_closed nor an orphan line.
    app::lower_client_count(*s.workspace);
    s.workspace = nullptr;
    s.listen_to_private_events();
  }
  co_return true;
}

Handled shutdown(ConnectionSession& s, req::Shutdown&, std::string_view) {
  // The same orderly end as a signal: this connection is closed with the others.
  if (s.server->stop.request()) log_line(false, "shutdown requested by a client");
  co_return true;
}

}  // namespace quarvel::session
