/*
 * Binds a script's builder calls to one shared PatternState and turns what they gather into
 * chunks. Script numbers are first clamped to integers, then mode and channel checks run before
 * the state changes. Samples, pauses and steps go into the builder, while steps inside a loop wait
 * in the innermost open frame until the loop ends. start_chunk closes the program and hands it to
 * the device when there is one, else to the preview. The stop and abort flags are shared with the
 * code that runs the script.
 */
#include "script/pattern/pattern_api.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "script/api/arg_types.h"
#include "script/api/common_api.h"
#include "script/api/file_system_api.h"
#include "script/gui/gui_api.h"
#include "script/pattern/pattern_device.h"

namespace quarvel::script {

namespace {

using engine::Args;
using engine::register_natives;
using engine::row;
using engine::Reply;
using State = std::shared_ptr<PatternState>;

// NaN, zero and negatives give 0, so -1 is taken as channel 0. The bounds are tested before the
// cast because converting an out-of-range double is undefined; the upper literal rounds to 2^64 as
// a double, so whatever passes fits.
uint64_t to_index(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// Signed counterpart of to_index: fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2,
// and values outside the range stick at its ends.
int64_t to_pattern_count(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Truncates before testing, so 0.9 and -0.5 are low while 1 and -1 are high.
bool to_sample_level(double v) { return !std::isnan(v) && std::trunc(v) != 0; }

// Replies with an int32 where the value fits and with a double otherwise: 3000000000 takes the
// second path. Beyond 2^53 the double may be rounded.
Reply integer(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Reply::int32(static_cast<int32_t>(v));
  return Reply::number(static_cast<double>(v));
}

// Must pass before ch indexes the state's per-channel lists. On false the failure has been
// reported, so the caller only has to return.
bool channel_ok(PatternState& s, uint64_t ch) {
  if (ch < s.profile.channels) return true;
  s.fail(fmt::format("Invalid channel index {}", ch));
  return false;
}

// The first builder call to get here fixes the mode, even if that call then fails a later check.
// From then on a call of the other mode fails.
bool mode_ok(PatternState& s, BuilderMode want) {
  if (s.mode == BuilderMode::none) s.mode = want;
  if (s.mode == want) return true;
  s.fail("Cannot mix different builder modes");
  return false;
}

// The channel check has to precede the write to used. The channel counts as used even when the
// builder then returns false.
bool add_samples(PatternState& s, uint64_t ch, bool level, int64_t count) {
  if (!mode_ok(s, BuilderMode::sample)) return false;
  if (!channel_ok(s, ch)) return false;
  s.used[ch] = true;
  return s.builder.add_samples(ch, level ? 1 : 0, count);
}

// The two halves of one cycle; false when either appended nothing.
bool add_cycle(PatternState& s, uint64_t ch, double duty, int64_t samples) {
  // A duty of 0.25 over 10 samples gives 2 high and 8 low: the high half is cut down and the low
  // half takes the rest, so the two add up to samples. NaN counts as 0.
  double d = std::isnan(duty) ? 0 : std::clamp(duty, 0.0, 1.0);
  int64_t high = to_pattern_count(d * static_cast<double>(samples));
  bool a = add_samples(s, ch, true, high);
  bool b = add_samples(s, ch, false, samples - high);
  // Both halves have been attempted by now; a failed first half does not skip the second.
  return a && b;
}

// Packs the level array into two 64-bit masks and appends one step of that duration. Anything but
// an array has length 0 and gives a step with no channel high and none marked used.
void add_step(PatternState& s, engine::Frame& f, const engine::Value& levels, int64_t duration) {
  uint64_t low = 0, high = 0;
  uint64_t length = 0;
  if (levels.is_array()) {
    auto n = f.to_number(f.get(levels, "length"));
    length = n ? to_index(*n) : 0;
  }
  // Bounds the loop by the channel count as well, so an array longer than the device cannot index
  // past used.
  const uint64_t covered = std::min(length, s.profile.channels);
  for (uint64_t i = 0; i < covered; ++i) {
    auto v = f.to_number(f.get_index(levels, static_cast<uint32_t>(i)));
    // Channel 5 sets bit 5 of low and channel 70 sets bit 6 of high. An element that does not
    // convert to a number leaves its channel low.
    if (v && to_sample_level(*v) && i < 128) (i < 64 ? low : high) |= uint64_t{1} << (i % 64);
    // Listed channels count as used whether high or low; those past the end of the array are left
    // as they were.
    s.used[i] = true;
  }
  if (!s.loops.empty()) {
    // A step inside a loop bypasses push_step, so the instruction limit is checked here, against
    // the program, the pending loops and the pieces this duration splits into.
    const uint64_t total = s.builder.program().size() + s.pending() + oci::split_count(duration);
    if (total > oci::kDeviceMaxInstructions) {
      s.fail(oci::ChunkTooBig{total}.text());
      return;
    }
    oci::append_split(s.loops.back().body, low, high, duration);
  } else if (auto r = s.builder.push_step(low, high, duration); !r) {
    s.fail(r.error().text());
    return;
  }
  // Counts steps, not instructions: one step adds 1 however many pieces it was split into.
  // builder_loop_start stores this as the frame's preceding count.
  ++s.straight;
}

std::string clock_channels(const PatternState& s) {
  std::string out;
  // Every ninth channel from 8 on: with 18 channels the text is "8, 17".
  for (uint64_t c = 8; c < s.profile.channels; c += 9) out += (out.empty() ? "" : ", ") + std::to_string(c);
  return out;
}

// A wrong channel fails the run, whereas a frequency out of range is only moved to the nearest
// limit with a warning. Both outcomes that store a clock also mark the channel as used.
void set_clock(PatternState& s, uint64_t ch, bool enable, uint64_t freq) {
  if (!channel_ok(s, ch)) return;
  if (ch % 9 != 8) {
    s.fail(fmt::format("Invalid clock channel. Possible values: {}", clock_channels(s)));
    return;
  }
  // Channel 8 belongs to group 0 and channel 17 to group 1. The profile may have more channels
  // than clocks has entries, hence the bound check before the write below.
  const uint64_t group = ch / 9;
  if (group >= s.clocks.size()) {
    s.fail(fmt::format("Channel {} has no clock output", ch));
    return;
  }
  const uint64_t max = s.profile.clock_hz / 2, min = oci::min_clock_frequency(s.profile);
  if (freq > max) {
    freq = max;
    s.add_message(fmt::format("[warn] Clock out frequency limited to {} (max) by hardware", max));
  } else if (freq < min) {
    freq = min;
    s.add_message(fmt::format("[warn] Clock out frequency limited to {} (min) by hardware", min));
  }
  s.used[ch] = true;
  s.clocks[group] = {enable, freq};
}

// Estimates the room left in the chunk: with a max_chunk of 100, a program of 30 and one open loop
// estimated at 20, it gives 50. The arithmetic is signed because the estimates can exceed the
// room, and the result then goes below zero.
int64_t remaining(const PatternState& s) {
  int64_t left = static_cast<int64_t>(s.profile.max_chunk) - static_cast<int64_t>(s.builder.program().size());
  for (const auto& l : s.loops)
    left -= static_cast<int64_t>(
        oci::loop_size_estimate(l.body.size(), l.preceding, l.count, l.forever, s.profile.min_loop_spacing));
  // Samples are encoded only when the chunk closes, so until then their size has to be predicted.
  if (s.mode == BuilderMode::sample) left -= static_cast<int64_t>(s.builder.predict_sample_chunk(s.idle_levels));
  return left;
}

}  // namespace

// Validates first, then encodes by mode, then hands the chunk on. A failed check returns before
// the program is uploaded or cleared.
void start_chunk(PatternState& s) {
  s.straight = 0;
  if (std::find(s.used.begin(), s.used.end(), true) == s.used.end()) {
    s.fail("No any channel configured for output. Aborting.");
    return;
  }
  // Only a warning, so the chunk still goes out. The text counts channels from 1, while the index
  // error in channel_ok shows the raw index.
  for (uint64_t n = 0; n < s.profile.channels; ++n)
    if (s.used[n] && !s.output_capable[n])
      s.add_message(fmt::format(
          "[warn] Channel {} is not in an output-capable configuration.\nConstructed signals on that channel will "
          "have no effect.",
          n + 1));
  switch (s.mode) {
    case BuilderMode::none:
      s.fail("Nothing to generate: the script produced no pattern");
      return;
    case BuilderMode::sample:
      if (auto r = s.builder.encode_sample_chunk(s.idle_levels); !r) {
        s.fail(r.error().text());
        return;
      }
      break;
    case BuilderMode::pattern:
      // Steps of an open loop still sit in its frame and not in the program, so closing now would
      // leave them out.
      if (!s.loops.empty()) {
        s.fail("Cannot start chunk because one or more loop are still open");
        return;
      }
      s.builder.program().push_back(oci::end_of_chunk());
      break;
  }
  // Built after encoding, when the program is complete. clear_chunk comes after the view has been
  // used, because the view is made from that program.
  const oci::ChunkView view{s.builder.program(), s.io_types, s.idle_levels, s.voltages, s.clocks};
  if (s.device) {
    auto failed = s.device->run_chunk(view);
    s.builder.clear_chunk();
    if (!failed) {
      ++s.chunks_generated;
    } else if (s.abort->load()) {
      s.stop->store(true);
    } else {
      s.fail(*failed);
    }
    return;
  }
  s.preview.append_chunk(view, s.abort.get());
  s.builder.clear_chunk();
  // Once the window is full, more chunks would add nothing to the preview: with a window of 100,
  // the script goes on at 99 and is stopped at 100. failure_of then ignores the error that the
  // interruption causes.
  if (s.preview.filled() >= s.preview.window()) s.stop->store(true);
}

// The natives capture st by value, so each holds a share of the state until the engine frame is
// gone; run_frame checks that those shares were released. The first registration to fail ends the
// function with its error.
Result<void, std::string> register_pattern_api(engine::Frame& f, engine::Value& api, const State& st) {
#define QV_TRY(expr) \
  if (auto r = (expr); !r) return r
  // These numbers are what builder_set_io takes back: its check admits 0 to 3, and the float entry
  // has to agree with oci::kFloat.
  QV_TRY(f.set(api, "io_type",
               f.object({{"push_pull", f.int32(0)},
                         {"open_drain_no_pull", f.int32(1)},
                         {"open_drain_pull_up", f.int32(2)},
                         {"float", f.int32(3)}})));
  QV_TRY(register_natives(f, api, {
    row("builder_set_io", [st](double ch, int32_t type) {
      PatternState& s = *st;
      const uint64_t c = to_index(ch);
      if (!channel_ok(s, c)) return Reply::undefined();
      // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295 and is refused
      // like 4.
      if (static_cast<uint32_t>(type) > 3) {
        s.add_message(fmt::format("[warn] Unsupported io type on channel {}", c + 1));
        return Reply::undefined();
      }
      s.io_types[c] = static_cast<uint8_t>(type);
      // Setting the io type does not mark the channel as used, so a script that does nothing else
      // still fails in start_chunk.
      s.output_capable[c] = type != oci::kFloat;
      return Reply::undefined();
    }),
    row("builder_set_idle_state", [st](double ch, bool level) {
      PatternState& s = *st;
      const uint64_t c = to_index(ch);
      if (!channel_ok(s, c)) return Reply::undefined();
      s.used[c] = true;
      s.idle_levels[c] = level ? 1 : 0;
      return Reply::undefined();
    }),
    row("builder_set_out_voltage", [st](double ch, double mv) {
      PatternState& s = *st;
      const uint64_t c = to_index(ch);
      if (!channel_ok(s, c)) return Reply::undefined();
      // Clamped before the cast, which cuts fractions: 3300.9 becomes 3300. A value outside the
      // profile's range is logged, the previous voltage stays and the run goes on.
      const double v = std::isnan(mv) ? 0 : std::clamp(mv, 0.0, 4294967295.0);
      const auto value = static_cast<uint32_t>(v);
      if (value < s.profile.min_voltage_mv || value > s.profile.max_voltage_mv) {
        s.add_message(fmt::format(
            "[error] Setting output voltage on channel ({}) failed. Voltage is expressed in millivolts; allowed range "
            "is {}mV to {}mV.",
            c + 1, s.profile.min_voltage_mv, s.profile.max_voltage_mv));
        return Reply::undefined();
      }
      s.voltages[c] = value;
      return Reply::undefined();
    }),
    row("builder_set_clock_output", [st](double ch, bool enable, double freq) {
      set_clock(*st, to_index(ch), enable, to_index(freq));
      return Reply::undefined();
    }),
    row("builder_set_repeat_count", [st](double n) {
      PatternState& s = *st;
      auto c = oci::clamp_count(s.profile, to_index(n));
      if (c.limited) s.add_message(fmt::format("[warn] repeat_cycles limited to {} by hardware", c.value));
      // Here 0 means one pass, and NaN or a negative count ends up there too; in
      // builder_loop_start a count of 0 means forever.
      s.builder.repeat = c.value == 0 ? 1 : c.value;
      return Reply::undefined();
    }),
    row("builder_add_samples", [st](double ch, double level, double count) {
      return Reply::boolean(add_samples(*st, to_index(ch), to_sample_level(level), to_pattern_count(count)));
    }),
    row("builder_add_cycle", [st](double ch, double duty, double samples) {
      add_cycle(*st, to_index(ch), duty, to_pattern_count(samples));
      return Reply::undefined();
    }),
    row("builder_add_cycles", [st](double ch, double duty, double samples, double cycles) {
      PatternState& s = *st;
      const int64_t n = to_pattern_count(cycles);
      // Each cycle appends runs, so a huge count ends at the stop flag or the abort.
      for (int64_t i = 0; i < n; ++i) {
        if (s.stop->load() || s.abort->load()) break;
        if (!add_cycle(s, to_index(ch), duty, to_pattern_count(samples))) break;
      }
      return Reply::undefined();
    }),
    row("builder_add_step", [st](const Args& a, engine::Value levels, double duration) {
      PatternState& s = *st;
      if (!mode_ok(s, BuilderMode::pattern)) return Reply::undefined();
      add_step(s, a.frame(), levels, to_pattern_count(duration));
      return Reply::undefined();
    }),
    row("builder_add_pause", [st] {
      PatternState& s = *st;
      // Since no loop is open past this check, the pause can go straight into the program.
      if (!s.loops.empty()) {
        s.fail("Cannot insert pause inside a loop");
        return Reply::undefined();
      }
      if (!mode_ok(s, BuilderMode::pattern)) return Reply::undefined();
      s.pausable = true;
      s.builder.program().push_back(oci::pause());
      return Reply::undefined();
    }),
    row("builder_loop_start", [st](double n) {
      PatternState& s = *st;
      if (!mode_ok(s, BuilderMode::pattern)) return Reply::undefined();
      if (s.loops.size() >= s.profile.loop_levels) {
        s.fail(fmt::format("Maximum number of nested loops exceeded ({})", s.profile.loop_levels));
        return Reply::undefined();
      }
      // The device's loop counters are 28 bits wide: a larger count would play a
      // different number of passes than the preview shows.
      auto count = oci::clamp_count(s.profile, to_index(n));
      if (count.limited) s.add_message(fmt::format("[warn] loop count limited to {} by hardware", count.value));
      oci::LoopFrame frame;
      // The frame keeps the step count that led up to the loop, and the count restarts at 0 for
      // the body. The level is taken before the push, so the outermost loop has level 0.
      frame.preceding = s.straight;
      frame.count = count.value;
      frame.forever = count.value == 0;
      frame.level = static_cast<uint8_t>(s.loops.size());
      s.loops.push_back(std::move(frame));
      s.straight = 0;
      return Reply::undefined();
    }),
    row("builder_loop_end", [st] {
      PatternState& s = *st;
      if (!mode_ok(s, BuilderMode::pattern)) return Reply::undefined();
      if (s.loops.empty()) {
        s.fail("Invalid loop sequence: calling loop_end without any active loops");
        return Reply::undefined();
      }
      // Taken off the stack before measuring, so that the body is counted once, in est, and so
      // that loops.back() below is the enclosing loop.
      oci::LoopFrame frame = std::move(s.loops.back());
      s.loops.pop_back();
      const uint64_t before = s.builder.program().size() + s.pending();
      const uint64_t est = oci::loop_size_estimate(frame.body.size(), frame.preceding, frame.count, frame.forever,
                                                   s.profile.min_loop_spacing) + frame.body.size();
      // Checked before encoding, so that an oversized loop is refused before its instructions are
      // built.
      if (before + est > oci::kDeviceMaxInstructions) {
        s.fail(oci::ChunkTooBig{before + est}.text());
        return Reply::undefined();
      }
      std::vector<oci::OciInstruction> out;
      // The returned count replaces straight for the level that encloses the loop, where later
      // steps keep adding to it.
      s.straight = oci::encode_loop(std::move(frame), s.profile, out);
      auto& dst = s.loops.empty() ? s.builder.program() : s.loops.back().body;
      dst.insert(dst.end(), out.begin(), out.end());
      return Reply::undefined();
    }),
    row("builder_get_loop_level", [st] {
      // One open loop gives 0 and two give 1; with none open the reply is 3.
      return Reply::int32(st->loops.empty() ? 3 : static_cast<int32_t>(st->loops.size()) - 1);
    }),
    row("builder_start_chunk", [st] {
      start_chunk(*st);
      return Reply::undefined();
    }),
    // The preview has no device to wait for, nor a timeout to read.
    row("builder_wait_done", [st](engine::Later<Nullable<double>> timeout) {
      PatternState& s = *st;
      if (!s.device) return Reply::boolean(true);
      // Converting the argument can raise a script exception, which has to be passed on. This
      // happens before started() is asked, so a bad timeout surfaces even when nothing runs.
      auto t = timeout.read();
      if (!t) return Reply::exception();
      const std::optional<double> v = given(*t);
      // The wait when the script gives no timeout; NaN becomes 0, and other values are clamped to
      // the 32-bit range before the cast.
      uint32_t ms = 4294967295u;
      if (v) ms = std::isnan(*v) ? 0 : static_cast<uint32_t>(std::clamp(*v, 0.0, 4294967295.0));
      if (!s.device->started()) return Reply::boolean(true);
      return Reply::boolean(s.device->wait_done(ms));
    }),
    row("builder_get_sample_rate", [st] { return integer(static_cast<int64_t>(st->profile.clock_hz)); }),
    row("builder_get_remaining_trs", [st] { return integer(remaining(*st)); }),
    row("builder_get_max_chunk_size", [st] { return integer(static_cast<int64_t>(st->profile.max_chunk)); }),
    row("builder_get_maximum_samples_count", [st] {
      st->add_message(
          "[warn] builder_get_maximum_samples_count() is not available in pattern generator mode. Use "
          "builder_get_remaining_trs() instead.");
      return Reply::int32(0);
    })
  }));
  QV_TRY(register_gui_value_functions(
      f, api, [st]() -> GuiDescription& { return st->gui; }, [st](std::string line) { st->add_message(std::move(line)); }));
  // Copied out of the context now, so make_state has to fill it before registration. This rate is
  // the run's own; builder_get_sample_rate reports the profile's clock.
  const auto rate = static_cast<double>(st->context.sample_rate);
  const auto channels = static_cast<int32_t>(st->context.channel_count);
  QV_TRY(register_natives(f, api, {
    row("get_capture_sample_rate", [rate] { return Reply::number(rate); }),
    row("get_device_max_channels", [channels] { return Reply::int32(channels); }),
    row("get_device_channels_count", [channels] { return Reply::int32(channels); }),
    row("abort_is_requested", [st] { return Reply::boolean(st->abort->load()); })
  }));
  QV_TRY(register_ignored_text(f, api, "set_script_instance_name"));
  QV_TRY(register_ignored_number(f, api, "report_progress"));
  QV_TRY(register_console(f, api, [st](std::string line) { st->add_message(std::move(line)); }));
  QV_TRY(register_file_system_api(f, api,
                                  {[st] { return &st->gui; }, st->file_name,
                                   [st](std::string line) { st->add_message(std::move(line)); },
                                   [st](const std::string& line) {
                                     return std::find(st->messages.begin(), st->messages.end(), line) !=
                                            st->messages.end();
                                   }}));
  QV_TRY(register_natives(f, api, {
    row("__unknown_api", [st](std::string name) {
      std::string text = fmt::format("[error] Quarvel.{} is not available during pattern generation", name);
      auto& m = st->messages;
      // Compares the whole line, so a name asked for a thousand times is logged once while another
      // name gets its own line.
      if (std::find(m.begin(), m.end(), text) == m.end()) st->add_message(std::move(text));
      return Reply::undefined();
    })
  }));
  return register_common_api(f, api);
#undef QV_TRY
}

}  // namespace quarvel::script
