/*
 * Gathers what a workspace tells about itself from its device, capture, setup and script parts.
 * Device questions run the matching WorkspaceDevice function under the device lock; capture
 * questions copy the session out and read the copy. The combined answers ask one part after
 * another with no lock held in between, so their fields may come from slightly different moments.
 * attach_device is the one function here that changes the workspace.
 */
#include "workspace/workspace_facts.h"

#include <variant>

#include <fmt/format.h>

#include "protocol/server_msg.h"
#include "workspace/channel_descs.h"

namespace quarvel {

// The call inside the lambda picks the overload for WorkspaceDevice, so this does not recurse. The
// string comes back by value, so nothing points into the device once its lock is released.
std::string device_key(const Workspace& ws) {
  return ws.with_device([](const WorkspaceDevice& d) { return device_key(d); });
}

DeviceDescription device_description(const Workspace& ws) {
  return ws.with_device([&](const WorkspaceDevice& d) { return device_description(ws.environment(), d); });
}

std::optional<std::string> device_serial(const Workspace& ws) {
  return ws.with_device([](const WorkspaceDevice& d) { return device_serial(d); });
}

std::string channel_name(const Workspace& ws, uint32_t n) {
  return ws.with_device([&](const WorkspaceDevice& d) { return channel_name(ws.environment(), d, n); });
}

uint32_t channel_count(const Workspace& ws) {
  return ws.with_device([&](const WorkspaceDevice& d) { return channel_count(ws.environment(), d); });
}

std::optional<FileOrigin> file_origin(const Workspace& ws) {
  return ws.with_device([](const WorkspaceDevice& d) -> std::optional<FileOrigin> {
    if (const auto* f = std::get_if<FileOrigin>(&d)) return *f;
    return std::nullopt;
  });
}

void attach_device(Workspace& ws, std::string_view serial, std::string_view model) {
  // The kind check and the swap happen under one hold of the lock, so of two concurrent attaches
  // only the first binds; the second finds a hardware device and leaves without a message.
  const bool bound = ws.with_device([&](WorkspaceDevice& d) {
    if (!is_file_device(d)) return false;
    d = HardwareDevice{std::string(serial), std::string(model)};
    return true;
  });
  if (!bound) return;
  // Must stay outside the lambda above, because it takes the device lock again.
  DeviceDescription desc = device_description(ws);
  ws.log(fmt::format("device attached: {}", desc.name));
  ws.send(server_msg_to_json(
      server_msg::DeviceAttached{fmt::format("hw:{}", serial), std::move(desc.name), std::move(desc.channels)}));
}

std::pair<std::string, int64_t> capture_state(const Workspace& ws) {
  const std::optional<CaptureSession> s = ws.capture().session();
  if (!s) return {"idle", 0};
  // These are two separate reads of a status that a running capture keeps changing, so the sample
  // may be newer than the state.
  return {std::string(capture_state_name(s->status->state_byte())), static_cast<int64_t>(s->status->last_sample.load())};
}

std::optional<TrsStoreRef> channel_store(const Workspace& ws, uint16_t channel, bool generator) {
  if (generator) return ws.generation().channel(channel);
  const std::optional<CaptureSession> s = ws.capture().session();
  // With nine stores, channels 0 to 8 pass and 9 gives none.
  if (!s || channel >= s->stores.size()) return std::nullopt;
  return s->stores[channel];
}

uint64_t capture_data_bytes(const Workspace& ws) {
  std::optional<CaptureSession> s = ws.capture().session();
  if (!s) return 0;
  uint64_t total = 0;
  for (const TrsStoreRef& store : s->stores) {
    // The chunk count and the chunks come from one snapshot, so the loop bound fits what it reads
    // even while a capture adds data.
    const TrsSnapshot snap = store->snapshot();
    for (size_t i = 0; i < snap.chunk_count(); ++i) total += snap.chunk(i).size();
  }
  return total;
}

ScriptContext script_context(const Workspace& ws) {
  auto desc = device_description(ws);
  ScriptContext ctx;
  ctx.device_name = std::move(desc.name);
  ctx.channel_names = channel_names(desc.channels);
  ctx.channel_count = static_cast<uint32_t>(desc.channels.size());
  ctx.sample_rate = ws.config().geometry().sample_rate;
  return ctx;
}

ScriptContext builder_context(const Workspace& ws) {
  auto ctx = script_context(ws);
  auto [samples, rate] = ws.generation().layout();
  // A rate of 0 means the rows have none yet, and the capture rate from script_context stays; the
  // row length is taken either way.
  if (rate != 0) ctx.sample_rate = rate;
  ctx.generator_samples = samples;
  return ctx;
}

WorkspaceEntry list_entry(const Workspace& ws) {
  WorkspaceEntry e;
  e.workspace_id = ws.id;
  e.device = device_key(ws);
  e.device_name = device_description(ws).name;
  auto [state, last] = capture_state(ws);
  e.state = std::move(state);
  e.last_sample = last;
  auto g = ws.config().geometry();
  e.sample_rate = g.sample_rate;
  e.requested_samples = static_cast<int64_t>(g.requested_samples);
  e.decoders = ws.scripts().decoder_count();
  e.clients = static_cast<uint32_t>(ws.client_count());
  e.capturing = ws.capture().is_capturing();
  return e;
}

}  // namespace quarvel
