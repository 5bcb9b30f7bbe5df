/*
 * Runs a signal-building script and returns the transitions it added to each channel.
 * run_builder_script fills one BuilderState, installs the API functions that share it, evaluates
 * the source, lets the script check its configuration and then calls a single entry function. The
 * adding functions all go through BuilderState::append, which keeps a channel's edges alternating
 * and its total within the run's sample limit. The first step that fails ends the run with its
 * text, and the lines gathered until then are not returned.
 */
#include "script/builder/builder_engine.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "script/api/common_api.h"
#include "script/api/file_system_api.h"
#include "script/builder/builder_object.h"
#include "script/engine/native_args.h"
#include "script/gui/gui_api.h"
#include "script/gui/gui_description.h"
#include "script/run/script_frame.h"

namespace quarvel::script {

namespace {

using engine::register_natives;
using engine::row;
using engine::Reply;

// Later lines are dropped without a notice, so the first 200 are the ones kept.
constexpr size_t kMaxMessages = 200;
// How many periods builder_add_cycles adds between two looks at the stop flag.
constexpr int64_t kCyclesPerPoll = 4096;
// The most edges one call reserves room for ahead (16 bytes each, 256 MiB).
constexpr int64_t kMaxReserve = int64_t{1} << 24;

// An edge holds the sample where a level begins. A channel counts as low before its first edge, so
// an empty list with a total above zero means low samples only.
struct ChannelBuild {
  std::vector<Edge> edges;
  int64_t total = 0;
  // Tells a channel that received only low samples, returned as an empty list, from one that
  // received nothing, returned as absent.
  bool touched = false;
};

struct BuilderState {
  GuiDescription description;
  ScriptContext context;
  std::vector<std::string> messages;
  std::vector<ChannelBuild> channels;
  std::stop_token stop;
  int64_t max_samples = 0;
  std::string file_name;

  void add_message(std::string line) {
    if (messages.size() < kMaxMessages) messages.push_back(std::move(line));
  }
  // Null for an invalid index.
  ChannelBuild* channel(double v) {
    // NaN selects channel 0 and a fraction is cut, so 1.9 means channel 1. The range is checked on
    // the double, because converting an out-of-range value to size_t is undefined.
    if (std::isnan(v)) v = 0;
    if (v < 0 || v >= static_cast<double>(channels.size())) return nullptr;
    return &channels[static_cast<size_t>(v)];
  }
  int64_t room(const ChannelBuild& c) const { return max_samples - c.total; }
  // Makes room for `more` edges at once, growing geometrically: a long run
  // of cycles then writes its list once instead of copying it at every
  // doubling (fresh memory is what a long build pays for).
  void expect(ChannelBuild& c, int64_t more) {
    const size_t want = c.edges.size() + static_cast<size_t>(std::clamp<int64_t>(more, 0, kMaxReserve));
    // Growing to at least twice the capacity matters for many small calls: reserving exactly what
    // each one needs would copy the list every time.
    if (want > c.edges.capacity()) c.edges.reserve(std::max(want, c.edges.capacity() * 2));
  }
  // Appends up to n samples of one level; false when nothing fitted.
  bool append(ChannelBuild& c, bool level, int64_t n) {
    // A run that does not fit is shortened, not refused: with a limit of 100, 70 high samples
    // followed by 70 low ones leave 70 and 30.
    const int64_t take = std::min(n, room(c));
    if (take < 1) return false;
    c.touched = true;
    // Equal neighbours merge here, so the edges stay a normalised list.
    const bool current = c.edges.empty() ? false : c.edges.back().level;
    // The edge is placed at the total before this run is counted, so it must be pushed before the
    // total grows. Runs of 3 high, 4 high and 2 low samples give edges at 0 and 7.
    if (c.edges.empty() ? level : current != level) c.edges.push_back({c.total, level});
    c.total += take;
    return true;
  }
};

// Cuts towards zero and saturates, since casting a double outside the int64_t range is undefined.
// The upper test uses >= because the bound, two to the power of 63, is itself one too large.
int64_t to_count(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Cut to a whole number first: 0.5 is low, while -1 is high.
bool to_level(double v) { return to_count(v) != 0; }

// NaN needs its own test because std::clamp would hand it back unchanged.
double to_duty(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// Counts beyond the int32 range go out as doubles, which are exact up to two to the power of 53.
Reply count_reply(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Reply::int32(static_cast<int32_t>(v));
  return Reply::number(static_cast<double>(v));
}

struct Period {
  int64_t high;
  int64_t low;
};
// The high part is rounded down and the low part takes the rest, so the two add up to the whole
// period: duty 0.25 over 10 samples gives 2 high and 8 low.
Period period(double duty, double samples) {
  const int64_t total = to_count(samples);
  const int64_t high = to_count(to_duty(duty) * samples);
  return {high, total - high};
}

// Stops at the first group that fails to register and passes its error on.
Result<void, std::string> register_builder_api(engine::Frame& f, engine::Value& api,
                                               const std::shared_ptr<BuilderState>& st) {
  if (auto r = register_common_api(f, api); !r) return r;
  const double rate = static_cast<double>(st->context.sample_rate);
  if (auto r = register_natives(
          f, api,
          {row("builder_add_samples",
               [st](double ch, double level, double count) {
                 const int64_t n = to_count(count);
                 if (n < 1) return Reply::boolean(false);
                 ChannelBuild* c = st->channel(ch);
                 if (!c) return Reply::boolean(false);
                 return Reply::boolean(st->append(*c, to_level(level), n));
               }),
           row("builder_get_sample_rate", [rate] { return Reply::number(rate); }),
           row("builder_get_maximum_samples_count", [st] { return count_reply(st->max_samples); }),
           row("builder_get_samples_acc",
               [st](double ch) {
                 // Reading is more lenient than adding: a negative index gives channel 0's total
                 // here, whereas channel() refuses it. An index past the last channel reads as 0.
                 double v = std::isnan(ch) || ch < 0 ? 0 : ch;
                 if (v >= static_cast<double>(st->channels.size())) return Reply::int32(0);
                 return count_reply(st->channels[static_cast<size_t>(v)].total);
               }),
           row("builder_add_cycle",
               [st](double ch, double duty, double samples) {
                 const Period p = period(duty, samples);
                 ChannelBuild* c = st->channel(ch);
                 if (!c) return Reply::undefined();
                 // Each half is added on its own, so duty 0 still adds a low period.
                 // builder_add_cycles adds nothing in that case.
                 if (p.high > 0) st->append(*c, true, p.high);
                 if (p.low > 0) st->append(*c, false, p.low);
                 return Reply::undefined();
               }),
           row("builder_add_cycles", [st](double ch, double duty, double samples, double cycles) {
             const int64_t n = to_count(cycles);
             if (n < 1) return Reply::undefined();
             const Period p = period(duty, samples);
             ChannelBuild* c = st->channel(ch);
             // Each period adds at most two edges. The count is limited to the periods that fit
             // plus one that is cut: room for 100 samples and a period of 30 give 4 periods, so 8
             // edges are reserved even if the script asks for 1e18 cycles.
             if (c && p.high > 0 && p.low > 0)
               st->expect(*c, 2 * std::min({n, st->room(*c) / (p.high + p.low) + 1, kMaxReserve}));
             // Every period takes at least one sample of room, so the
             // loop ends with the channel's room whatever the count.
             for (int64_t i = 0; i < n; ++i) {
               // An empty half ends the loop at once: duty 0 adds nothing, and duty 1 adds one
               // high period however many cycles were asked for.
               if (p.high < 1 || !c || !st->append(*c, true, p.high)) break;
               if (p.low < 1 || !st->append(*c, false, p.low)) break;
               // The script's interrupt rule cannot act inside this native loop, so the loop looks
               // at the token itself. Periods already added stay in the channel.
               if (i % kCyclesPerPoll == kCyclesPerPoll - 1 && st->stop.stop_requested()) break;
             }
             return Reply::undefined();
           })});
      !r)
    return r;
  if (auto r = register_gui_value_functions(
          f, api, [st]() -> GuiDescription& { return st->description; },
          [st](std::string line) { st->add_message(std::move(line)); });
      !r)
    return r;
  const auto channels = static_cast<int32_t>(st->context.channel_count);
  if (auto r = register_natives(f, api,
                                {row("get_capture_sample_rate", [rate] { return Reply::number(rate); }),
                                 row("get_device_max_channels", [channels] { return Reply::int32(channels); }),
                                 row("get_device_channels_count", [channels] { return Reply::int32(channels); }),
                                 row("abort_is_requested", [st] { return Reply::boolean(st->stop.stop_requested()); }),
                                 row("is_pre_decoding", [] { return Reply::boolean(false); })});
      !r)
    return r;
  // These two are accepted and do nothing. Without them a call would reach __unknown_api and leave
  // an error line.
  if (auto r = register_ignored_text(f, api, "set_script_instance_name"); !r) return r;
  if (auto r = register_ignored_number(f, api, "report_progress"); !r) return r;
  if (auto r = register_console(f, api, [st](std::string line) { st->add_message(std::move(line)); }); !r) return r;
  // The form callback returns the address of the description inside the shared state, which the
  // lambda's copy of `st` keeps alive.
  if (auto r = register_file_system_api(f, api,
                                        {[st] { return &st->description; }, st->file_name,
                                         [st](std::string line) { st->add_message(std::move(line)); },
                                         [st](const std::string& line) {
                                           return std::find(st->messages.begin(), st->messages.end(), line) !=
                                                  st->messages.end();
                                         }});
      !r)
    return r;
  // The text is looked up before it is added, so a function called in a loop leaves one line per
  // name and does not use up the message limit.
  return register_natives(f, api, {row("__unknown_api", [st](std::string name) {
    std::string text = fmt::format("[error] Quarvel.{} is not available during demo build", name);
    auto& m = st->messages;
    if (std::find(m.begin(), m.end(), text) == m.end()) st->add_message(std::move(text));
    return Reply::undefined();
  })});
}

}  // namespace

Result<BuilderOutput, std::string> run_builder_script(const BuilderRun& run) {
  auto st = std::make_shared<BuilderState>();
  st->description = GuiDescription::from_items(run.values, run.file_access);
  st->description.files_held = run.context.file_paths_held;
  st->context = run.context;
  // Lines produced while loading go into the run's own list, ahead of those the script writes.
  std::string source = load_builder_object(run.source, run.library_dir, st->messages);
  // Sized before any script code runs and not resized again, so the pointers from channel() stay
  // valid during a call.
  st->channels.resize(run.context.channel_count);
  st->stop = run.stop;
  st->max_samples = run.samples;
  st->file_name = run.file_name;

  engine::InterruptRule rule;
  // The same token goes to the engine and to the state: the rule ends running script code, and the
  // state's copy serves builder_add_cycles and abort_is_requested.
  rule.stop = run.stop;
  auto frame = ScriptFrame::create(std::move(rule));
  if (!frame) return err(frame.error());
  auto& fr = *frame;
  if (auto r = fr.install_api([&](engine::Frame& f, engine::Value& api) { return register_builder_api(f, api, st); });
      !r)
    return err(r.error());
  // The script's top-level code runs here and defines its functions, so both the configuration
  // check and the search for the entry have to follow.
  if (auto r = fr.eval_source(source); !r) return err(r.error());
  // Demo signals belong to a decoder, so their configuration is checked with the decoder's form
  // function.
  const GuiKind kind = run.signal_builder ? GuiKind::signal_builder : GuiKind::decoder;
  if (auto r = fr.check_configuration(kind); !r) return err(r.error());
  const char* entry = run.signal_builder ? "on_build_signals" : "on_build_demo_signals";
  if (!fr.has_function(entry)) return err(fmt::format("{} not found", entry));
  if (auto r = fr.call_entry(entry); !r) return err(r.error());

  BuilderOutput out;
  // The state is emptied by moves from here on, so no script function may be called any more.
  out.lines = std::move(st->messages);
  out.channels.resize(st->channels.size());
  for (size_t c = 0; c < st->channels.size(); ++c)
    if (st->channels[c].touched) out.channels[c] = std::move(st->channels[c].edges);
  return out;
}

}  // namespace quarvel::script
