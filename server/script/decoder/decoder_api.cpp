/*
 * Puts the natives a decoder script calls onto its api object, with one DecoderRunState shared
 * between them. register_decoder_api runs the registration groups one after another and stops at
 * the first that fails. The groups defined here cover sampling at stepped positions, facts about
 * the capture and device, progress and abort, and a fallback for unknown names. Samplers live in
 * the shared state, so the single and the batch reads move the same position.
 */
#include <cmath>

#include <fmt/format.h>

#include "script/api/common_api.h"
#include "script/api/file_system_api.h"
#include "script/decoder/decoder_api_parts.h"
#include "script/gui/gui_api.h"

namespace quarvel::script {

using engine::Reply;
using engine::register_natives;
using engine::row;
using namespace decoder_api;

namespace decoder_api {

Reg register_sampling(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return register_natives(f, api,
                          {row("get_available_samples",
                               [st] {
                                 // The refresh comes first, so the end reported is that of the
                                 // state after it.
                                 st->refresh();
                                 return Reply::number(static_cast<double>(st->available_end()));
                               }),
                           row("bit_sampler_init",
                               [st](Channel ch, double start, double step) {
                                 // A channel outside the table is ignored without an error, and
                                 // the script gets undefined either way. A second init on a
                                 // channel overwrites its position and step, so sampling starts
                                 // over from there.
                                 if (ch.index < st->samplers.size()) {
                                   auto& s = st->samplers[ch.index];
                                   s.active = true;
                                   s.position = start;
                                   s.step = step;
                                 }
                                 return Reply::undefined();
                               }),
                           row("bit_sampler_next", [st](Channel ch) { return Reply::int32(sampler_next(*st, ch.index)); })});
}

Reg register_sampling_batches(engine::Frame& f, engine::Value& api, const StateRef& st) {
  // `count` bit_sampler_next calls in one, the first level in bit 0.
  return register_natives(f, api, {row("bit_sampler_read", [st](Channel ch, double count) {
                            // NaN is tested before the cast, which would be undefined for it. NaN,
                            // zero and negative counts read nothing and give 0, 7.9 reads 7
                            // levels, and 40 reads 32, the width of the result.
                            const int n = std::isnan(count) || count <= 0 ? 0 : count >= 32 ? 32 : static_cast<int>(count);
                            uint32_t bits = 0;
                            // Levels 1, 0, 1, 1 give 1 + 4 + 8 = 13. The cast to unsigned comes
                            // before the shift so that the 32nd level can land in bit 31.
                            for (int i = 0; i < n; ++i) bits |= static_cast<uint32_t>(sampler_next(*st, ch.index)) << i;
                            // Returned as a number and not as an int32, so a set bit 31 stays
                            // positive: that bit alone reads as 2147483648.
                            return Reply::number(bits);
                          })});
}

namespace {

// What the run's context and state tell a script.
Reg register_context(engine::Frame& f, engine::Value& api, const StateRef& st) {
  // One lambda serves two names, so both report the same count.
  auto channels = [st] { return Reply::number(st->context.channel_count); };
  return register_natives(
      f, api,
      {row("get_capture_sample_rate", [st] { return Reply::number(static_cast<double>(st->context.sample_rate)); }),
       row("get_device_max_channels", channels), row("get_device_channels_count", channels),
       row("get_device_name", [st] { return Reply::string(st->context.device_name); })});
}

Reg register_run_state(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return register_natives(f, api,
                          {row("abort_is_requested", [st] { return Reply::boolean(st->aborted()); }),
                           row("report_progress",
                               [st](double p) {
                                 // Only the outermost run writes progress: a decoder running at a
                                 // greater depth would otherwise overwrite its caller's figure.
                                 // The target may also be null, and then the call does nothing.
                                 if (st->depth == 0 && st->progress) {
                                   // clamp would let NaN through to the integer cast, so it
                                   // becomes 0 first. 250 is stored as 100, and 41.8 as 41.
                                   const double v = std::isnan(p) ? 0 : std::clamp(p, 0.0, 100.0);
                                   // Relaxed order is enough for a lone figure that publishes no
                                   // other data.
                                   st->progress->store(static_cast<uint8_t>(v), std::memory_order_relaxed);
                                 }
                                 return Reply::undefined();
                               }),
                           row("is_pre_decoding", [st] { return Reply::boolean(st->depth != 0); })});
}

Reg register_channel_colors(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return register_natives(f, api, {row("get_channel_color", [st](Channel ch) {
                            const auto& colors = st->context.channel_colors;
                            // A channel past the end of the colour table gets grey instead of an
                            // error.
                            return Reply::string(ch.index < colors.size() ? colors[ch.index] : std::string("#808080"));
                          })});
}

// A name the API does not have, once per text in the log.
Reg register_unknown(engine::Frame& f, engine::Value& api, const StateRef& st) {
  return register_natives(f, api, {row("__unknown_api", [st](std::string name) {
                            std::string text = fmt::format("[error] Quarvel.{} is not available during decoding", name);
                            // The check must come before the move empties the text. The name is
                            // part of the text, so two different unknown names each get their own
                            // line.
                            if (!st->pending_has(text)) st->log(std::move(text));
                            return Reply::undefined();
                          })});
}

}  // namespace

}  // namespace decoder_api

// On failure the error goes back at once and later groups are not run, while names registered
// before it may already be on the api object.
Result<void, std::string> register_decoder_api(engine::Frame& f, engine::Value& api,
                                               const std::shared_ptr<DecoderRunState>& st) {
  if (auto r = register_common_api(f, api); !r) return r;
  if (auto r = register_gui_value_functions(
          f, api, [st]() -> GuiDescription& { return st->gui; }, [st](std::string line) { st->log(std::move(line)); });
      !r)
    return r;
  if (auto r = register_context(f, api, st); !r) return r;
  if (auto r = register_console(f, api, [st](std::string line) { st->log(std::move(line)); }); !r) return r;
  if (auto r = register_run_state(f, api, st); !r) return r;
  if (auto r = register_ignored_text(f, api, "set_script_instance_name"); !r) return r;
  // The order of the names is the order scripts see them in.
  for (auto* group : {register_capture_access, register_vacs, register_pre_decode, register_sync_decode, register_sampling,
                      register_items, register_hex_bytes, register_channel_colors, register_packets})
    if (auto r = group(f, api, st); !r) return r;
  if (auto r = register_file_system_api(f, api,
                                        {[st] { return &st->gui; }, st->file_name,
                                         [st](std::string line) { st->log(std::move(line)); },
                                         [st](const std::string& line) { return st->pending_has(line); }});
      !r)
    return r;
  // Our own batch forms, after every other name.
  for (auto* group : {register_sampling_batches, register_sync_decode_words, register_frame_reads,
                      register_sync_decode_frames, register_item_batches, register_change_reads, register_clocked_reads,
                      register_unknown})
    if (auto r = group(f, api, st); !r) return r;
  return {};
}

}  // namespace quarvel::script
