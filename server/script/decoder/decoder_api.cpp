#include <cmath>

#include <fmt/format.h>

#include "script/api/common_api.h"
#include "script/api/file_system_api.h"
#include "script/decoder/decoder_api_parts.h"
#include "script/gui/gui_api.h"

namespace quarvel::script {

using engine::Args;
using engine::Reply;
using namespace decoder_api;

namespace decoder_api {

Reg register_sampling(engine::Frame& f, engine::Value& api, const StateRef& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = set("get_available_samples", 0,
                   [st](const Args&) {
                     st->refresh();
                     return Reply::number(static_cast<double>(st->available_end()));
                   });
      !r)
    return r;
  if (auto r = set("bit_sampler_init", 3,
                   [st](const Args& a) {
                     auto ch = channel_arg(a, 0);
                     if (!ch) return Reply::exception();
                     auto start = a.number(1);
                     if (!start) return Reply::exception();
                     auto step = a.number(2);
                     if (!step) return Reply::exception();
                     if (*ch < st->samplers.size()) {
                       auto& s = st->samplers[*ch];
                       s.active = true;
                       s.position = *start;
                       s.step = *step;
                     }
                     return Reply::undefined();
                   });
      !r)
    return r;
  return set("bit_sampler_next", 1, [st](const Args& a) {
    auto ch = channel_arg(a, 0);
    if (!ch) return Reply::exception();
    return Reply::int32(sampler_next(*st, *ch));
  });
}

Reg register_sampling_batches(engine::Frame& f, engine::Value& api, const StateRef& st) {
  // `count` bit_sampler_next calls in one, the first level in bit 0.
  return f.set_function(api, "bit_sampler_read", 2, [st](const Args& a) {
    auto ch = channel_arg(a, 0);
    if (!ch) return Reply::exception();
    auto count = a.number(1);
    if (!count) return Reply::exception();
    const int n = std::isnan(*count) || *count <= 0 ? 0 : *count >= 32 ? 32 : static_cast<int>(*count);
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i) bits |= static_cast<uint32_t>(sampler_next(*st, *ch)) << i;
    return Reply::number(bits);
  });
}

}  // namespace decoder_api

Result<void, std::string> register_decoder_api(engine::Frame& f, engine::Value& api,
                                               const std::shared_ptr<DecoderRunState>& st) {
  auto set = [&](const char* name, int arity, engine::NativeFn fn) { return f.set_function(api, name, arity, std::move(fn)); };
  if (auto r = register_common_api(f, api); !r) return r;
  if (auto r = register_gui_value_functions(
          f, api, [st]() -> GuiDescription& { return st->gui; }, [st](std::string line) { st->log(std::move(line)); });
      !r)
    return r;
  if (auto r = set("get_capture_sample_rate", 0,
                   [st](const Args&) { return Reply::number(static_cast<double>(st->context.sample_rate)); });
      !r)
    return r;
  for (const char* name : {"get_device_max_channels", "get_device_channels_count"})
    if (auto r = set(name, 0, [st](const Args&) { return Reply::number(st->context.channel_count); }); !r) return r;
  if (auto r = set("get_device_name", 0, [st](const Args&) { return Reply::string(st->context.device_name); }); !r)
    return r;
  if (auto r = register_console(f, api, [st](std::string line) { st->log(std::move(line)); }); !r) return r;
  if (auto r = set("abort_is_requested", 0, [st](const Args&) { return Reply::boolean(st->aborted()); }); !r) return r;
  if (auto r = set("report_progress", 1,
                   [st](const Args& a) {
                     auto p = a.number(0);
                     if (!p) return Reply::exception();
                     if (st->depth == 0 && st->progress) {
                       const double v = std::isnan(*p) ? 0 : std::clamp(*p, 0.0, 100.0);
                       st->progress->store(static_cast<uint8_t>(v), std::memory_order_relaxed);
                     }
                     return Reply::undefined();
                   });
      !r)
    return r;
  if (auto r = set("is_pre_decoding", 0, [st](const Args&) { return Reply::boolean(st->depth != 0); }); !r) return r;
  if (auto r = register_ignored_text(f, api, "set_script_instance_name"); !r) return r;
  if (auto r = register_capture_access(f, api, st); !r) return r;
  if (auto r = register_vacs(f, api, st); !r) return r;
  if (auto r = register_pre_decode(f, api, st); !r) return r;
  if (auto r = register_sync_decode(f, api, st); !r) return r;
  if (auto r = register_sampling(f, api, st); !r) return r;
  if (auto r = register_items(f, api, st); !r) return r;
  if (auto r = register_file_system_api(f, api,
                                        {[st] { return &st->gui; }, st->file_name,
                                         [st](std::string line) { st->log(std::move(line)); },
                                         [st](const std::string& line) { return st->pending_has(line); }});
      !r)
    return r;
  if (auto r = register_sampling_batches(f, api, st); !r) return r;
  if (auto r = register_sync_decode_words(f, api, st); !r) return r;
  if (auto r = register_frame_reads(f, api, st); !r) return r;
  if (auto r = register_sync_decode_frames(f, api, st); !r) return r;
  if (auto r = register_item_batches(f, api, st); !r) return r;
  if (auto r = register_change_reads(f, api, st); !r) return r;
  if (auto r = register_clocked_reads(f, api, st); !r) return r;
  return set("__unknown_api", 1, [st](const Args& a) {
    auto name = a.string(0);
    if (!name) return Reply::exception();
    std::string text = fmt::format("[error] Quarvel.{} is not available during decoding", *name);
    if (!st->pending_has(text)) st->log(std::move(text));
    return Reply::undefined();
  });
}

}  // namespace quarvel::script
