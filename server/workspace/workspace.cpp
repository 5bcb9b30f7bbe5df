#include "workspace/workspace.h"

#include <cstring>
#include <limits>

#include "core/log.h"
#include "workspace/channel_descs.h"
#include "workspace/ws_messages.h"

namespace quarvel {
Workspace::Workspace(Private, EnvironmentRef env, uint64_t id, WorkspaceDevice device, uint64_t sample_rate,
                     uint64_t requested_samples)
    : id(id),
      env_(std::move(env)),
      device_(std::move(device)),
      config_(CaptureGeometry{sample_rate, requested_samples}),
      generation_(quarvel::channel_count(*env_, device_.copy())) {}

std::shared_ptr<Workspace> Workspace::create(EnvironmentRef env, uint64_t id, WorkspaceDevice device,
                                             uint64_t sample_rate, uint64_t requested_samples) {
  if (!env) env = std::make_shared<const WorkspaceEnvironment>();
  return std::make_shared<Workspace>(Private{}, std::move(env), id, std::move(device), sample_rate,
                                     requested_samples);
}

void Workspace::send(std::string text) { events_.send(std::make_shared<const std::string>(std::move(text))); }

void Workspace::log(std::string_view message) {
  log_line(false, message);
  std::string line = EventLog::make_line(message);
  log_.append(line);
  send(log_message(line));
}

std::string Workspace::log_history_message() const { return quarvel::log_history_message(log_.lines()); }

void Workspace::clear_log() {
  log_.clear();
  send(quarvel::log_history_message({}));
}

void Workspace::announce_closed() { send(workspace_closed_message(id)); }

std::string Workspace::device_key() const {
  return device_.with([](const WorkspaceDevice& d) { return quarvel::device_key(d); });
}

DeviceDescription Workspace::device_description() const {
  return device_.with([&](const WorkspaceDevice& d) { return quarvel::device_description(*env_, d); });
}

std::optional<std::string> Workspace::device_serial() const {
  return device_.with([](const WorkspaceDevice& d) { return quarvel::device_serial(d); });
}

std::string Workspace::channel_name(uint32_t n) const {
  return device_.with([&](const WorkspaceDevice& d) { return quarvel::channel_name(*env_, d, n); });
}

uint32_t Workspace::channel_count() const {
  return device_.with([&](const WorkspaceDevice& d) { return quarvel::channel_count(*env_, d); });
}

bool Workspace::begin_job(const char* name) { return !closed() && jobs_.begin(name); }

uint64_t Workspace::detach_client() {
  uint64_t v = clients_.load();
  while (v > 0 && !clients_.compare_exchange_weak(v, v - 1)) {
  }
  return v > 0 ? v - 1 : 0;
}

std::pair<std::string, int64_t> Workspace::capture_state() const {
  const std::optional<CaptureSession> s = capture_.session();
  if (!s) return {"idle", 0};
  return {std::string(capture_state_name(s->status->state_byte())), static_cast<int64_t>(s->status->last_sample.load())};
}

bool Workspace::is_capturing() const { return capture_.is_capturing(); }

bool Workspace::is_state_mode() const { return config_.is_state_mode(); }

std::optional<TrsStoreRef> Workspace::generator_channel(uint16_t channel) const { return generation_.channel(channel); }

std::pair<int64_t, uint64_t> Workspace::generation_layout() const { return generation_.layout(); }

std::optional<TrsStoreRef> Workspace::channel_store(uint16_t channel, bool generator) const {
  if (generator) return generator_channel(channel);
  const std::optional<CaptureSession> s = capture_.session();
  if (!s || channel >= s->stores.size()) return std::nullopt;
  return s->stores[channel];
}

std::vector<std::string> Workspace::script_files_in_use() const { return scripts_.files_in_use(); }

void Workspace::relaunch_script_decoders(std::string_view file_name) { scripts_.relaunch_decoders_of(file_name); }

script::ScriptContext Workspace::script_context() const {
  auto desc = device_description();
  script::ScriptContext ctx;
  ctx.device_name = std::move(desc.name);
  ctx.channel_names = channel_names(desc.channels);
  ctx.channel_count = static_cast<uint32_t>(desc.channels.size());
  ctx.sample_rate = capture_geometry().sample_rate;
  return ctx;
}

script::ScriptContext Workspace::builder_context() const {
  auto ctx = script_context();
  auto [samples, rate] = generation_layout();
  if (rate != 0) ctx.sample_rate = rate;
  ctx.generator_samples = samples;
  return ctx;
}

WorkspaceEntry Workspace::list_entry() const {
  WorkspaceEntry e;
  e.workspace_id = id;
  e.device = device_key();
  e.device_name = device_description().name;
  auto [state, last] = capture_state();
  e.state = std::move(state);
  e.last_sample = last;
  auto g = capture_geometry();
  e.sample_rate = g.sample_rate;
  e.requested_samples = static_cast<int64_t>(g.requested_samples);
  e.decoders = scripts_.decoder_count();
  e.clients = static_cast<uint32_t>(client_count());
  e.capturing = is_capturing();
  return e;
}

void extend_texts(std::vector<std::string>& out, std::span<const std::string> texts) {
  out.insert(out.end(), texts.begin(), texts.end());
}

}  // namespace quarvel
