/*
 * Turns library scripts into running decoders: a script is read, its form evaluated into an
 * InstanceConfig, the config made into a DecoderInstance, and launch() puts a worker and a
 * progress ticker for it on the workspace's gate. The listed instance and its two tasks share the
 * output and the flags through pointers, so stopping, relaunching or removing means storing to a
 * flag inside edit_decoders(). Adding lists an instance before launching it, because the cap may
 * refuse it; updating launches the replacement and then swaps it in.
 */
#include "instances/decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf8_lossy.h"
#include "instances/decode_progress.h"
#include "instances/form_jobs.h"
#include "script/gui/gui_eval.h"
#include "script/worker/decoder_worker.h"
#include "scriptlib/library_files.h"
#include "scriptlib/script_header.h"
#include "workspace/workspace_facts.h"
#include "workspace/ws_messages.h"

namespace quarvel::decoders {
namespace {

namespace fs = std::filesystem;

// Refuses a name instead of repairing it, so `a..b.js` fails too. Bytes are compared as unsigned:
// a UTF-8 byte such as 0xC3 would be negative as a signed char and fall under the control
// character test.
bool name_is_safe(std::string_view n) {
  if (n.empty() || n.front() == '.') return false;
  if (n.find("..") != std::string_view::npos) return false;
  if (n.size() >= 2 && n[1] == ':') return false;  // a drive letter
  for (unsigned char c : n)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// The whole text must be the number: "-1" and " -1 " give -1, while "-1x", "3", an empty text and
// a value outside int64 give nothing.
std::optional<int64_t> negative_integer(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v >= 0) return std::nullopt;
  return v;
}

std::optional<script::DecodeSnapshot> capture_of(const std::weak_ptr<Workspace>& weak) {
  auto ws = weak.lock();
  if (!ws) return std::nullopt;
  // Read as a pair, so `data_gen` belongs to this session even if a new capture replaces it
  // meanwhile.
  auto [s, gen] = ws->capture().session_and_generation();
  if (!s) return std::nullopt;
  script::DecodeSnapshot d;
  for (const auto& st : s->stores) {
    d.snapshots.push_back(st->snapshot());
    d.data_version += st->version();
  }
  d.oci_sync = s->oci_sync;
  d.acquiring = s->running();
  // The snapshot carries its own copy of the session object.
  d.session = std::make_shared<CaptureSession>(*s);
  d.sample_rate = ws->config().geometry().sample_rate;
  d.data_gen = gen;
  return d;
}

// Starts the worker and the ticker of one launch on the workspace's gate.
void launch(const WorkspaceRef& ws, const fs::path& library_dir, const DecoderInstance& inst) {
  const std::string prefix = "decoder [" + inst.name + "]";
  for (const auto& item : inst.gui)
    if (item.item_type == GuiItemType::ch_selector && negative_integer(item.value))
      ws->log(fmt::format("{}: [warn] {}: no channel selected, decoding the first channel", prefix, item.id));

  // The closures below live as long as the gate's tasks. A strong reference in them would let a
  // decoder keep its own workspace alive.
  std::weak_ptr<Workspace> weak = ws;
  const script::DecoderRunFlags flags = inst.flags;
  auto output = inst.output;
  const uint32_t id = inst.id;

  // Worker and ticker send through one reporter, which keeps a run's progress from going back.
  auto reporter = std::make_shared<DecodeProgressReporter>(weak, output, flags.sub_items, id, inst.last_progress);
  script::DecoderWorkerSetup setup;
  setup.log = [prefix, weak](const std::vector<std::string>& lines) { decoder_log_sink(prefix, weak, lines); };
  setup.log_unlisted = [prefix, weak](const std::vector<std::string>& lines) {
    decoder_log_sink(prefix, weak, lines, false);
  };
  setup.capture = [weak] { return capture_of(weak); };
  setup.report = [reporter](const script::DecodeProgressReport& r) {
    // Before the report, or the new run's first value would be raised to the maximum of the run
    // before.
    if (r.restart) reporter->restart();
    reporter->report(r.items, r.progress, r.done, r.force);
  };
  // Read at every start of a run, so a relaunch sees a changed grant.
  setup.file_access = [weak, library_dir, file = inst.file_name] {
    auto w = weak.lock();
    return w && w->environment().file_access_granted(library_dir, file);
  };
  setup.context = script_context(*ws);
  // Held paths are a property of the instance, so they are set after the workspace's context has
  // filled the rest.
  setup.context.file_paths_held = inst.file_paths_held;
  setup.source = inst.source;
  setup.file_name = inst.file_name;
  setup.gui = inst.gui;
  setup.scripts_dir = library_dir;
  setup.flags = flags;
  setup.output = output;

  // A refused spawn is only logged; the caller is not told and the instance keeps its place in the
  // list.
  if (!ws->gate().spawn("decoder", [setup = std::move(setup)](const Gate::Pass& pass) mutable {
        script::decoder_worker(std::move(setup), pass.token());
      }))
    log_info("{}: worker not started", prefix);
  // Progress while a step runs; the worker reports its own at the ends.
  if (!ws->gate().spawn("decoder progress", [weak, flags, output, reporter, prefix](const Gate::Pass& pass) {
        // Both conditions are looked at once per 150 ms round, so the ticker can outlive a removal
        // by that long.
        while (!pass.stop_requested() && !flags.removed->load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          // A bound of the output was hit: one line in the instance's log.
          if (auto note = output->take_limit_note()) decoder_log_sink(prefix, weak, {*note});
          // Tested after the limit note is taken, so a note left by a run that has just ended is
          // still logged.
          if (!flags.running->load()) continue;
          if (weak.expired()) return;
          reporter->tick(output->item_count(), flags.progress->load());
        }
      }))
    log_info("{}: progress ticker not started", prefix);
}

DecoderInstance make_instance(uint32_t id, const std::string& file_name, InstanceConfig config) {
  DecoderInstance i;
  i.id = id;
  i.name = std::move(config.name);
  i.file_name = file_name;
  // Reads the source, so it must come before the move below.
  i.demo_builder = defines_demo_builder(config.source);
  i.file_paths_held = config.file_paths_held;
  i.source = std::move(config.source);
  i.gui = std::move(config.gui);
  return i;
}

}  // namespace

// A text scan, not a parse: the keyword, whitespace, the name, whitespace, then `(`. For `function
// on_build_demo_signals_x(` the name matches but `_` follows instead of `(`, so the search goes on
// from the next character.
bool defines_demo_builder(std::string_view s) {
  static constexpr std::string_view kFn = "function", kName = "on_build_demo_signals";
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  for (size_t at = s.find(kFn); at != std::string_view::npos; at = s.find(kFn, at + 1)) {
    size_t p = at + kFn.size();
    while (p < s.size() && space(s[p])) ++p;
    // `p` may equal the size here; substr() then gives an empty view, which does not match.
    if (s.substr(p, kName.size()) != kName) continue;
    p += kName.size();
    while (p < s.size() && space(s[p])) ++p;
    if (p < s.size() && s[p] == '(') return true;
  }
  return false;
}

// The order matters: the name is checked before a path is built from it, a link's target before
// the file is opened, and the file type before the first read.
Result<std::string, std::string> read_script_source(const fs::path& library_dir, std::string_view file_name) {
  if (!name_is_safe(file_name)) return err(fmt::format("invalid script file name \"{}\"", file_name));
  const fs::path path = library_dir / fs::path(std::string(file_name));
  // A link that leads out of the library is refused as every library request refuses it.
  std::error_code ec;
  // A link whose target lies inside the library is followed like a plain file.
  if (fs::is_symlink(fs::symlink_status(path, ec)) && !scriptlib::library::stays_inside(library_dir, path))
    return err(fmt::format("invalid script file name \"{}\"", file_name));
  auto failed = [&](int e) {
    return err(fmt::format("cannot read {}: {}", file_name, std::error_code(e, std::system_category()).message()));
  };
  // Not blocking on a FIFO; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(errno);
  struct stat st{};
  // Asks the open descriptor, not the path, so the file that was checked is the one that is read
  // even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(fmt::format("cannot read {}: not a regular file", file_name));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      // Saved first, as close() may change errno.
      const int e = errno;
      ::close(fd);
      return failed(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return utf8_lossy(text);
}

server_msg::ScriptGui gui_job(uint32_t request_id, const fs::path& library_dir, const std::string& file_name,
                              uint32_t page, const std::vector<GuiValue>& values, const ScriptContext& context,
                              bool file_access) {
  return forms::page_job(script::GuiKind::decoder, request_id, library_dir, file_name, page, values, context, file_access);
}

// The first step that fails ends the job with its text. The evaluation works on the text read
// here, and the same text goes into the config, so the form and the instance's source belong
// together.
Result<InstanceConfig, std::string> instantiate_job(const fs::path& library_dir, const std::string& file_name,
                                                    const ScriptContext& context,
                                                    const std::vector<GuiValue>& values, bool file_access) {
  auto source = read_script_source(library_dir, file_name);
  if (!source) return err(source.error());
  auto res = forms::evaluate_form(script::GuiKind::decoder, *source, library_dir, file_name, values, context, file_access);
  if (!res) return err(std::move(res.error()));
  // The name the script set last (even an empty one), else its header's NAME,
  // which falls back to the file name.
  std::string name = res->instance_name ? std::move(*res->instance_name) : scriptlib::read_script_header(file_name, *source).name;
  // `file_paths_held` is not given and keeps its default of false; a caller whose values come from
  // a workspace file has to set it.
  return InstanceConfig{std::move(name), std::move(res->items), std::move(*source)};
}

Result<uint32_t, std::string> add_decoder_instance(const WorkspaceRef& ws, const fs::path& library_dir,
                                                   const std::string& file_name, InstanceConfig config,
                                                   AddOrigin origin) {
  // Taken before the cap is checked, so a refused add uses up an id. Ids can have gaps.
  const uint32_t id = ws->scripts().take_decoder_id();
  DecoderInstance inst = make_instance(id, file_name, std::move(config));
  // Counted and listed in one step, so two adds at once cannot pass the cap;
  // the threads start once it is listed.
  bool listed = false;
  ws->scripts().edit_decoders([&](std::vector<DecoderInstance>& list) {
    if (list.size() >= kMaxDecoderInstances) return;
    list.push_back(inst);
    listed = true;
  });
  if (!listed) return err(too_many_decoders_text());
  if (origin == AddOrigin::user) ws->mark_dirty();
  // `inst` is a copy of the listed entry, but both point to the same flags and output, so a later
  // stop or removal through the list reaches these tasks.
  launch(ws, library_dir, inst);
  log_info("decoder attached: {} ({})", inst.name, id);
  return id;
}

// The instances are already listed, so neither the cap nor the dirty mark is touched.
void launch_all(const WorkspaceRef& ws, const fs::path& library_dir) {
  for (const DecoderInstance& inst : ws->scripts().decoders()) launch(ws, library_dir, inst);
}

void update_decoder_instance(const WorkspaceRef& ws, const fs::path& library_dir, uint32_t id,
                             const std::string& file_name, InstanceConfig config) {
  ws->mark_dirty();
  DecoderInstance inst = make_instance(id, file_name, std::move(config));
  launch(ws, library_dir, inst);
  // Copied because `inst` is moved into the list before the log line needs it.
  const std::string name = inst.name;
  ws->scripts().edit_decoders([&](std::vector<DecoderInstance>& list) {
    // The flag goes up before the entry is erased: afterwards the list no longer leads to it, and
    // the old ticker would run until the gate stops.
    for (auto& d : list)
      if (d.id == id) d.flags.removed->store(true);
    std::erase_if(list, [id](const DecoderInstance& d) { return d.id == id; });
    list.push_back(std::move(inst));
  });
  log_info("decoder updated: {} ({})", name, id);
}

// Returns copies, so the answer stays valid when the list is edited later.
std::optional<std::pair<std::string, std::string>> decoder_script(const Workspace& ws, uint32_t id) {
  for (const auto& d : ws.scripts().decoders())
    if (d.id == id) return std::pair{d.file_name, d.source};
  return std::nullopt;
}

void remove_decoder(Workspace& ws, uint32_t id) {
  ws.mark_dirty();
  ws.scripts().edit_decoders([&](std::vector<DecoderInstance>& list) {
    // Same order as in an update: flag first, then erase. An unknown id leaves the list as it was.
    for (auto& d : list)
      if (d.id == id) d.flags.removed->store(true);
    std::erase_if(list, [id](const DecoderInstance& d) { return d.id == id; });
  });
}

// Only raises a flag for the worker. The instance stays listed with its output, and the workspace
// is not marked dirty.
void stop_decoder(Workspace& ws, uint32_t id) {
  ws.scripts().edit_decoders([&](std::vector<DecoderInstance>& list) {
    for (auto& d : list)
      if (d.id == id) {
        d.flags.stop->store(true);
        return;
      }
  });
}

// Also just a flag. The worker was given copies of source and values at launch, so changed ones
// come in through update_decoder_instance().
void relaunch_decoder(Workspace& ws, uint32_t id) {
  ws.scripts().edit_decoders([&](std::vector<DecoderInstance>& list) {
    for (auto& d : list)
      if (d.id == id) {
        d.flags.relaunch->store(true);
        return;
      }
  });
}

server_msg::ScriptGui decoder_config(const Workspace& ws, uint32_t request_id, uint32_t id) {
  server_msg::ScriptGui msg{request_id, 1, 0, {}, std::nullopt, {}};
  for (const auto& d : ws.scripts().decoders()) {
    if (d.id != id) continue;
    // The page count comes from the highest page id: ids 0 and 2 give 3 pages, and a form without
    // items still counts as one.
    int32_t last = 0;
    for (const auto& i : d.gui) last = std::max(last, i.page_id);
    msg.n_pages = static_cast<uint32_t>(last) + 1;
    msg.items = d.gui;
    return msg;
  }
  msg.error = "decoder instance not found";
  return msg;
}

}  // namespace quarvel::decoders
